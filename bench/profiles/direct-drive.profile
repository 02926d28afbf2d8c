# A direct drive: 2^25 counts, gain 50, 10 ms lag, no play and no worm, reports up to 5 ms late.
counts_per_revolution = 33554432
gain = 50                      # sidereal (389 counts/s) needs 7.8 units
dead_band = 0
top_speed = 1500000            # 16 deg/s
slow_factor = 0.5
lag_seconds = 0.010
backlash_counts = 0
periodic_error_arcsec = 0
encoder = axis
noise_counts = 2
report_jitter_ms = 5
seed = 5
