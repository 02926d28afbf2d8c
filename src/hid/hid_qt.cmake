# Qt-side HID classes (THidDevices, THidDevice, THidThread): target zk_hid
