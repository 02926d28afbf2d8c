# graph window tests
