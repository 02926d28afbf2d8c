# A small mount with a coarse 1,000,000-count axis encoder (1.3" a count) and a low gain of 1.
counts_per_revolution = 1000000
gain = 1                       # sidereal (11.6 counts/s) needs 11.6 units
dead_band = 2
top_speed = 20000              # 7.2 deg/s
slow_factor = 0.5
lag_seconds = 0.030
backlash_counts = 20
periodic_error_arcsec = 8
periodic_error_period_seconds = 600
encoder = axis
noise_counts = 1
seed = 2
