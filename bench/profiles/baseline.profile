# The built-in mount as it is: 2^24 counts on the axis, gain 10/10.3, 80 ms lag, 40 counts of play.
based_on = mount
