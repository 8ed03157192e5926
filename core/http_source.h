#pragma once
// The files of a web folder, fetched one HTTP GET per file and held whole in
// memory. The folder's file list is the text file "filelist.txt" in it, one
// name per line.
//
//   FILEREADER_HTTP web;
//   web.SetSource("http://example.org:8080/games/one");
//   web.OpenFile("Test.varnel");     // GET /games/one/Test.varnel

#include <string>

#include "core/file_reader_buffered.h"

struct INTERNET_HANDLE;

class FILEREADER_HTTP : public FILEREADER_BUFFERED
{
public:
  FILEREADER_HTTP();
  ~FILEREADER_HTTP() override;

  int GetType() const override { return FILEREADER_KIND_HTTP; }
  // Keeps the address, its host, port and folder path, and connects.
  int SetSource(const char* url) override;
  int Detach() override;
  int IsRemote() const override { return 1; }
  // Mode 1 folds CR-LF (and lone CR) to LF; mode 2 gives a multimedia
  // handle over the downloaded data.
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  int BuildFileList() override;
  FILEREADER* Clone() override;
  // Fetches one file of the folder: a new NUL-terminated block (std::free)
  // and its length, or null.
  char* Download(const char* name, int64_t* outLength);

  const std::string& GetHost() const { return m_Host; }
  int GetPort() const { return m_Port; }
  const std::string& GetFolderPath() const { return m_FolderPath; }

  // The login name given to the web server's connection ("HalvernApplication"
  // unless set) and the referrer sent with every request.
  static void SetUserName(const char* name);
  static const char* GetUserName();
  static void SetReferrer(const char* url);
  static const char* GetReferrer();

private:
  INTERNET_HANDLE* m_Internet = nullptr;
  INTERNET_HANDLE* m_Connection = nullptr;
  std::string m_Host;
  int m_Port = 80;
  std::string m_FolderPath; // without leading or trailing "/"
  bool m_HasFolderPath = false;
};

// The request path of a file of a web folder: "/" separators, percent
// escapes kept, other bytes that cannot stand in a URL escaped.
std::string BuildHttpRequestPath(const std::string& folderPath, const char* name);

// The Content-Length of the answer to a GET of the address; 0 on any failure.
int64_t GetUrlContentLength(const char* url);
