# Remote reads against the simulated STM32F10x; zlib's CRC as the framing's yardstick.
find_package(ZLIB REQUIRED)
target_link_libraries(remote_access_bench PRIVATE zr_mcusim ZLIB::ZLIB)
