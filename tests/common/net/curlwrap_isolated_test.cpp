// In a binary of its own: it needs libcurl not yet initialised.

#include <gtest/gtest.h>
#include <sys/select.h>

#include "net/curlwrap.h"

namespace CurlWrap {
namespace {

// Every forwarder's answer while libcurl is not initialised.
void expectEveryForwarderRefuses() {
  void* fake = reinterpret_cast<void*>(0x1);  // never dereferenced
  EXPECT_EQ(multi_init(), nullptr);
  EXPECT_EQ(multi_cleanup(fake), 1);
  // Outputs are preset to 5 so that a value written by the refusal can be told from one left
  // alone.
  int running = 5;
  // The refusals of the multi calls return 1, which is CURLM_BAD_HANDLE.
  EXPECT_EQ(multi_perform(fake, &running), 1);
  EXPECT_EQ(running, 0);
  int descriptors = 5;
  EXPECT_EQ(multi_wait(fake, nullptr, 0, 0, &descriptors), 1);
  // Descriptor counts become -1, not 0, so a caller can tell a refusal from a wait that saw no
  // activity.
  EXPECT_EQ(descriptors, -1);
  descriptors = 5;
  EXPECT_EQ(multi_poll(fake, nullptr, 0, 0, &descriptors), 1);
  EXPECT_EQ(descriptors, -1);
  EXPECT_EQ(multi_wakeup(fake), 1);
  int left = 5;
  EXPECT_EQ(multi_info_read(fake, &left), nullptr);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(multi_add_handle(fake, fake), 1);
  EXPECT_EQ(multi_remove_handle(fake, fake), 1);
  long timeout = 5;
  EXPECT_EQ(multi_timeout(fake, &timeout), 1);
  // Unlike the counts above, the timeout is left as the caller set it.
  EXPECT_EQ(timeout, 5);
  fd_set sets[3];
  int highest = 5;
  EXPECT_EQ(multi_fdset(fake, &sets[0], &sets[1], &sets[2], &highest), 1);
  EXPECT_EQ(highest, -1);
  // Outputs are optional.
  EXPECT_EQ(multi_perform(fake, nullptr), 1);
  EXPECT_EQ(multi_wait(fake, nullptr, 0, 0, nullptr), 1);
  EXPECT_EQ(multi_poll(fake, nullptr, 0, 0, nullptr), 1);
  EXPECT_EQ(multi_info_read(fake, nullptr), nullptr);
  EXPECT_EQ(multi_fdset(fake, nullptr, nullptr, nullptr, nullptr), 1);

  EXPECT_EQ(easy_init(), nullptr);
  // These two return nothing; the check is that they come back without touching the invalid
  // handle.
  easy_reset(fake);
  easy_cleanup(fake);
  // For the easy calls a refusal is 2, which is CURLE_FAILED_INIT.
  EXPECT_EQ(easy_perform(fake), 2);
  // One call for each kind of option value: string, long, 64-bit number, pointer and the four
  // callback types.
  EXPECT_EQ(easy_setopt(fake, CURLOPT_URL, "http://127.0.0.1/"), 2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_NOPROGRESS, 0L), 2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_RESUME_FROM_LARGE, 10LL), 2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_PRIVATE, fake), 2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_HEADERFUNCTION, HeaderCallback()), 2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_WRITEFUNCTION, DataCallback()), 2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_XFERINFOFUNCTION, TransferInfoCallback()),
            2);
  EXPECT_EQ(easy_setopt(fake, CURLOPT_SEEKFUNCTION, SeekCallback()), 2);
  long code = 0;
  EXPECT_EQ(easy_getinfo(fake, CURLINFO_RESPONSE_CODE, &code), 2);
  EXPECT_EQ(slist_append(nullptr, "X-A: b"), nullptr);
  // Must not walk or free the list, because the pointer is not a real one.
  slist_free_all(reinterpret_cast<curl_slist*>(fake));
}

TEST(CurlWrapTest, RefusesUntilInitialisedAndAgainAfterTeardown) {
  // This has to come first: initialisation is process-wide, so the untouched state can be seen
  // only once.
  expectEveryForwarderRefuses();

  ASSERT_TRUE(brenik::net::initialize());
  EXPECT_TRUE(initialize());  // a second call is harmless

  void* multi = multi_init();
  ASSERT_NE(multi, nullptr);
  void* easy = easy_init();
  ASSERT_NE(easy, nullptr);
  // Nothing is performed in this test, so the address is never contacted.
  EXPECT_EQ(easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
  // 1LL << 33 is 8589934592, which does not fit in 32 bits, so the offset has to travel as a
  // 64-bit value.
  EXPECT_EQ(easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, 1LL << 33), CURLE_OK);
  EXPECT_EQ(multi_add_handle(multi, easy), CURLM_OK);
  // The easy handle leaves the multi handle before either is cleaned up, which is the order
  // libcurl asks for.
  EXPECT_EQ(multi_remove_handle(multi, easy), CURLM_OK);
  curl_slist* list = slist_append(nullptr, "X-A: b");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, "X-A: b");
  slist_free_all(list);
  easy_cleanup(easy);
  EXPECT_EQ(multi_cleanup(multi), CURLM_OK);

  // Runs after the handles and the list were freed, since libcurl's global cleanup must not find
  // them in use.
  teardown();
  expectEveryForwarderRefuses();
  teardown();  // nothing left to clean up

  EXPECT_TRUE(initialize());
  // A working handle shows that teardown does not rule out a later initialisation.
  void* again = easy_init();
  EXPECT_NE(again, nullptr);
  easy_cleanup(again);
}

}  // namespace
}  // namespace CurlWrap
