# An out-of-balance load: RA runs 8 counts/s per unit one way and 14 the other, with a dead band of 3.
counts_per_revolution = 16777216
ra.gain_positive = 8           # sidereal (195 counts/s) needs 24.3 units forwards, 13.9 backwards
ra.gain_negative = 14
de.gain_positive = 12
de.gain_negative = 11
dead_band = 3
top_speed = 240000             # 5.1 deg/s; the weaker direction's top output reaches 262,000
slow_factor = 0.5
lag_seconds = 0.120
backlash_counts = 80
periodic_error_arcsec = 12
periodic_error_period_seconds = 480
encoder = axis
noise_counts = 1
seed = 4
