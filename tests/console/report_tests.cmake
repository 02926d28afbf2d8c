# report format tests
