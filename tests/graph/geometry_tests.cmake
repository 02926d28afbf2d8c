# graph geometry tests
