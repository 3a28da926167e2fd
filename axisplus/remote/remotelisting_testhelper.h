// A remote-call object for tests whose listings also name entries the
// executing side did not find, as a peer of another make may answer.
#pragma once

#include <utility>
#include <vector>

#include "axisplus/remote/remotecall_misc.h"

// On the executing side it lists as usual and then adds the extra entries
// as they are given (no '\' replaced, nothing resolved).
class CListingWithExtra : public CRemoteCall_Misc {
public:
    explicit CListingWithExtra(std::vector<CMyStringW> extra) : m_extra(std::move(extra)) {}
    int RemoteCall_Client() override {
        const int op = m_nOperation;
        const int result = CRemoteCall_Misc::RemoteCall_Client();
        if (op == 1 && m_strMsg.IsEmpty())
            for (const CMyStringW& path : m_extra) {
                tFile entry;
                entry.strFilePath = path;
                m_gcFile.Add(entry);
            }
        return result;
    }

private:
    std::vector<CMyStringW> m_extra;
};
