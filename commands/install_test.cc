#include "commands/install.h"

#include <gtest/gtest.h>

#include <map>

TEST(Install, UrlUserInformationAndQueryStringsAreHidden)
{
    for (const auto& [log, shown] : std::map<std::string, std::string>{
             {"--2026-12-08 07:00:00--  http://user:*password*@host/p.tgz?token=x",
              "--2026-12-08 07:00:00--  http://…@host/p.tgz?…"},
             {"http://u@h:8080?x=1#f: Invalid host name.", "http://…@h:8080?… Invalid host name."},
             {"Location: /p.tgz?sig=abc [following]\nLength: 5",
              "Location: /p.tgz?… [following]\nLength: 5"},
             {"-: Invalid URL http://u:s/e?c#r@h:80/x?t=1: Bad port number",
              "-: Invalid URL http://…@h:80/x?… Bad port number"},
             {"--2026-12-08 07:00:00--  ftp://user/pw@h:80/p",
              "--2026-12-08 07:00:00--  ftp://…@h:80/p"},
             {"Saving to: ‘bf2_server’\n\nWhy? No.\n", "Saving to: ‘bf2_server’\n\nWhy? No.\n"},
         })
        EXPECT_EQ(hide_url_secrets(log), shown) << log;
}
