// Runs one statement on a database and ends itself (SIGKILL) inside its
// commit, by the Firebird wrapper's fault point: what a kill inside the
// commit of DROP TABLE or CREATE TABLE leaves, made in a fraction of a run.
//   tb_commit_killed DATABASE USER SQL DELAY_US
// Prints "took N us" and exits 0 when the commit ended before the delay
// (the wrapper then ends the process right after it: see fault_point.h).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "fbclient/firebird.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tb_commit_killed DATABASE USER SQL DELAY_US\n");
    return 3;
  }
  const std::string point = std::string("commit 1 inside ") + argv[4];
  ::setenv("TB_FAULT_POINT", point.c_str(), 1);
  try {
    auto attachment = tb::fb::Attachment::Open(argv[1], {argv[2], ""});
    tb::fb::Transaction transaction(attachment, {});
    attachment.Execute(transaction, argv[3]);
    transaction.Commit();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
