# The README's worn mount: RA play 120 counts, encoder on the motor, reports that stutter.
based_on = mount
ra.backlash_counts = 120
encoder = motor               # on the motor: sees neither backlash nor periodic error
report_jitter_ms = 4          # each position report up to 4 ms late
report_dropout = 0.01         # one in a hundred never arrives
seed = 7                      # noise, jitter and drop-outs follow from it
