// The owners of the devices' output channels: a (CAN id, channel) pair that
// one instruction of one controller maps (an axis set-point, an IO word, a
// data channel) cannot be mapped by another, whichever controller asks. The
// registry lives in the server container, so it outlives a rebuilt server;
// a server gives its channels back when it goes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

class COutputChannelRegistry {
public:
    struct Owner {
        std::u16string instruction;  // the text of the instruction that mapped it
        int nServer = -1;
    };

    // 1 and the channel is the caller's; 0 when it is taken, with owner set
    // to the instruction and server that hold it.
    int Register(int nCanID, int nChannel, const std::u16string& instruction, int nServer, Owner& owner);
    // Gives back every channel of server nServer.
    void Unregister(int nServer);
    int Count() const;

private:
    mutable std::mutex m_cLock;
    std::map<std::pair<int, int>, Owner> m_cOwners;
};
