# A DC servo with a dead band of 5 where sidereal needs 6.5 units: tracking just above the dead band.
counts_per_revolution = 16777216
gain = 30
dead_band = 5
top_speed = 500000             # 10.7 deg/s
slow_factor = 0.5
lag_seconds = 0.150
backlash_counts = 30
periodic_error_arcsec = 6
periodic_error_period_seconds = 480
encoder = axis
noise_counts = 0
report_jitter_ms = 2
seed = 9
