# tests of THidDevices, THidDevice, THidThread
