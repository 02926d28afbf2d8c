# the console window and unit hal: target zk_console
