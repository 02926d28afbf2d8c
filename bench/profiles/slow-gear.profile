# A slow, worn gear: 500 counts of play, 300 ms lag, dead band 5, and a motor that tops out near 1.3 deg/s.
counts_per_revolution = 4194304
gain_positive = 1.5            # sidereal (48.7 counts/s) needs 32 units
gain_negative = 1.6
dead_band = 5
top_speed = 15000              # 1.3 deg/s: all the gear allows
slow_factor = 0.5
lag_seconds = 0.300
backlash_counts = 500
periodic_error_arcsec = 15
periodic_error_period_seconds = 600
encoder = axis
noise_counts = 0
seed = 6
