# tests of the OS interface, the backends and the descriptor parser
