// libFuzzer target: a remote access server must survive any bytes a peer
// sends. The input is cut into pieces; each piece goes to the server's port
// either framed as a block (so requests of any content reach Loop) or raw
// (noise for the frame decoder), and the server runs a pass after each.
// Build and run with FUZZ_TARGET=remoteaccess fuzz/run.sh (clang, libFuzzer,
// AddressSanitizer).
#include <cstddef>
#include <cstdint>

#include "basekit/embedded/blockxmit.h"
#include "basekit/embedded/remoteaccess.h"
#include "platform/win/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        SetMessageBoxCapture(true);
        return true;
    }();
    (void)quiet;
    C_Stream_LoopBack_Xmit_Group group;
    C_Stream_Xmit* peer = group.Get_New_Port();
    C_Block2Stream_Xmit xmit;
    xmit.Init(group.Get_New_Port());
    C_MyAccess_Server server(nullptr, &xmit);
    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const size_t n = head & 0x7F;
        const size_t take = n < size - at ? n : size - at;
        CMyArray<char> piece;
        piece.SetData(reinterpret_cast<const char*>(data + at), static_cast<int>(take));
        at += take;
        if (head & 0x80) {
            peer->Send_Stream(piece);
        } else {
            CMyArray<char> frame;
            C_Stream2Block::Block2Stream(piece, frame);
            peer->Send_Stream(frame);
        }
        server.Loop();
        CMyArray<char> replies;
        peer->Recv_Stream(replies, -1);
    }
    C_MyAccess_Server::ReleaseSoftI2C();
    return 0;
}
