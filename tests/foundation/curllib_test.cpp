#include <curl/curl.h>
#include <gtest/gtest.h>

// The request functions reach the library loaded on first use: each kind of
// option argument (a number, a pointer, a 64-bit size) arrives as given, as
// libcurl's own answers show, and a pointer set is read back.
TEST(CurlLib, OptionArgumentsReachTheLibrary) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* c = curl_easy_init();
  ASSERT_NE(c, nullptr);
  const struct {
    CURLoption option;
    long number;
    CURLcode want;
  } numbers[] = {
      {CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2, CURLE_OK},
      {CURLOPT_SSLVERSION, 9999, CURLE_BAD_FUNCTION_ARGUMENT},
      {CURLOPT_MAXREDIRS, 5, CURLE_OK},
      {CURLOPT_MAXREDIRS, -2, CURLE_BAD_FUNCTION_ARGUMENT},
  };
  for (const auto& n : numbers) EXPECT_EQ(curl_easy_setopt(c, n.option, n.number), n.want) << n.number;
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-5)), CURLE_BAD_FUNCTION_ARGUMENT);
  int marker = 0;
  ASSERT_EQ(curl_easy_setopt(c, CURLOPT_PRIVATE, &marker), CURLE_OK);
  void* back = nullptr;
  ASSERT_EQ(curl_easy_getinfo(c, CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(back, &marker);
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->data, "Expect:");
  curl_slist_free_all(list);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  curl_easy_cleanup(c);
}
