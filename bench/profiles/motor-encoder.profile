# An encoder on the motor of a worm drive: it sees neither the 150 counts of play nor the 20" periodic error.
counts_per_revolution = 8388608
gain_positive = 5              # sidereal (97 counts/s) needs 19.5 units
gain_negative = 5.2
dead_band = 1
top_speed = 140000             # 6.0 deg/s
slow_factor = 0.5
lag_seconds = 0.060
backlash_counts = 150
periodic_error_arcsec = 20
periodic_error_period_seconds = 600
encoder = motor
noise_counts = 1
seed = 8
