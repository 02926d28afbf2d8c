# The built-in mount read through a noisy encoder (3 counts) on a link that loses 2 % of its reports.
based_on = mount
noise_counts = 3
report_jitter_ms = 5
report_dropout = 0.02
seed = 11
