# A large observatory mount with a very fine 2^26-count axis encoder (0.019" a count), gain 100, 3 counts of noise.
counts_per_revolution = 67108864
gain = 100                     # sidereal (779 counts/s) needs 7.8 units
dead_band = 0
top_speed = 1200000            # 6.4 deg/s
slow_factor = 0.5
lag_seconds = 0.040
backlash_counts = 200
periodic_error_arcsec = 5
periodic_error_period_seconds = 480
encoder = axis
noise_counts = 3
seed = 3
