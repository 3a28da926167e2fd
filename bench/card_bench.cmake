# The card cycle runs through PulseHost's CAN and card layers.
target_link_libraries(card_bench PRIVATE pulsehost_can)
