# the graph window (unit plot): target zk_graph
