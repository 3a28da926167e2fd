# The link and checksum peers: ZeroMQ REQ/REP and ISA-L CRC-32C.
target_link_libraries(peers_link_bench PRIVATE zmq isal)
