#pragma once
// The narrow face between the internet layer and its HTTP library, which
// lives in a module of its own (libvarnel_net.so) loaded on first use: a
// program that never reads over the network never loads the library.
#include <string>
#include <vector>

// One GET: what to ask, then what came back.
struct HTTP_TRANSFER
{
    std::string m_Url;
    std::string m_Agent;
    std::string m_Referrer;
    std::string m_Accept; // the accepted types, joined with ", "
    std::string m_User;   // given only when the server asks for a login
    std::string m_Password;
    bool m_NoCache = false;

    long m_Status = 0;               // 0 when no answer came
    bool m_Complete = false;         // the whole body came
    bool m_CouldNotConnect = false;  // with no answer: refused rather than broken off
    std::string m_Headers;           // of the last answer (after redirects)
    std::vector<char> m_Body;
};

class HTTP_BACKEND
{
public:
    // Carries out the transfer, blocking until it ends.
    virtual void Perform(HTTP_TRANSFER& transfer) = 0;

protected:
    ~HTTP_BACKEND() = default;
};

// The module's one entry, found by name.
#define HTTP_BACKEND_ENTRY "VarnelNetBackend"
extern "C" HTTP_BACKEND* VarnelNetBackend();

// The backend, loading the module on the first call (once, from any thread);
// null when it cannot be loaded, which is then reported once.
HTTP_BACKEND* GetHttpBackend();
