# The DXF benchmark reads generated drawings through the reader and through
# dxflib's bare parse; bench/dxf_gen.py and bench/ezdxf_peer.py need Debian's
# python3-ezdxf.
target_link_libraries(drawconv_dxf_bench PRIVATE drawconv_obj)
zr_path_definitions(drawconv_dxf_bench ZR_BENCH_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
