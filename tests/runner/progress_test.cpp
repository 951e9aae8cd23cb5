// The progress window and the cancel prompt: the version caption, "Done" at 99, the Cancel
// flag and when it is cleared, and the bounded status text.
#include "fixture.h"

namespace {

using Progress = ShellUi;

TEST_F(Progress, ConfirmCancelAsksOnlyForAPendingCancel) {
  struct Case {
    int cancelled, percent;
    // Goes into the question. Null counts as empty text, which leaves two spaces in "cancel the
    // ?", and "rEPORT" gets a shorter question without the line on checked-out documents.
    const char* what;
    const char* step;  // the box expected, or null for none
    int result;
  } cases[] = {
      {0, 50, "Upload", nullptr, 0},
      {1, 99, "Upload", nullptr, 0},  // finished: dropped silently
      {1, 50, "rEPORT", "box | caption=Corvane FieldFill | text=Do you really want to cancel the rEPORT | press=Yes", 1},
      {1, 50, "Upload",
       "box | caption=Corvane FieldFill | text=Do you really want to cancel the Upload ?\\nDocuments may be left "
       "checked-out | press=No",
       0},
      {1, 50, nullptr, "box | text=Do you really want to cancel the  ?\\nDocuments may be left checked-out | press=Yes", 1},
  };
  // Only the cases that expect a box add a step, in the order the loop below runs them, so the
  // answers line up with the questions.
  std::string script;
  for (const Case& c : cases)
    if (c.step) script += std::string(c.step) + "\n";
  Script(script);
  for (const Case& c : cases) {
    ProgressCancelled = c.cancelled;
    ProgressPercent = c.percent;
    EXPECT_EQ(ConfirmCancel(c.what), c.result) << (c.what ? c.what : "null");
    // The flag is used up whatever the outcome: nothing pending, dropped at 99, answered Yes or
    // answered No.
    EXPECT_EQ(ProgressCancelled, 0);
  }
  // Three of the five cases have a step. A box shown in one of the two silent cases would raise
  // this count.
  EXPECT_EQ(Transcript().size(), 3u);
}

TEST_F(Progress, WindowShowsVersionDoneAndScriptedCancel) {
  // The first step waits for "Item 2", so neither the first show nor the update for Item 1 is
  // pressed. The Cancel press then makes ConfirmCancel ask, and the second step answers No. The
  // last step needs the button to read "Done", which happens only at 99.
  Script(
      "progress | text~Item 2 | press=Cancel\n"
      "box | text~cancel the Populate | press=No\n"
      "progress | button=Done | press=Done\n");
  ProgressPercent = 1;
  ProgressText = "Corvane 3.7.5.8 Populate 3 documents\nfirst";
  ASSERT_TRUE(SharedProgressDialog.Create(IDD_PROGRESS, nullptr));
  EXPECT_FALSE(SharedProgressDialog.IsWindowVisible());
  EXPECT_EQ(SharedProgressDialog.GetWindowText(), L"Tabulon");
  // A cancel left over from before the window is shown must not count against the new command.
  ProgressCancelled = 1;
  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  EXPECT_EQ(ProgressCancelled, 0);  // cleared on show
  EXPECT_EQ(SharedProgressDialog.GetWindowText(), L"Corvane Version 3.7.5.8");
  // Set after the show, because showing the window has just put the version caption in place. The
  // updates in the loop keep this title, and the second show brings the version back.
  SharedProgressDialog.SetWindowText(L"Corvane Populate");

  bool stopped = false;
  for (int i = 0; i < 3 && !stopped; ++i) {
    // Integer division gives 31, 63 and 95, all below 99, so a pending cancel is still asked
    // about.
    ProgressPercent = (i + 1) * 95 / 3;
    ProgressText = "Item " + std::to_string(i + 1);
    SendNotifyMessage(SharedProgressDialog.m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
    stopped = ConfirmCancel("Populate");
  }
  EXPECT_FALSE(stopped);                                 // answered No: the command goes on
  EXPECT_FALSE(SharedProgressDialog.IsWindowVisible());  // and the window stays hidden
  // The third update came after Cancel had hidden the window, yet it still moved the bar.
  EXPECT_EQ(SharedProgressDialog.m_Progress.GetPos(), 95);

  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  ProgressPercent = 99;
  SendNotifyMessage(SharedProgressDialog.m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
  EXPECT_EQ(SharedProgressDialog.m_Cancel.GetWindowText(), L"Done");
  // "Done" is the same button as Cancel and sets the same flag. ConfirmCancel tells them apart by
  // the percentage: at 99 it clears the flag and returns 0 without a box.
  EXPECT_EQ(ProgressCancelled, 1);  // the scripted press of "Done"
  EXPECT_EQ(ConfirmCancel("Populate"), 0);
  EXPECT_TRUE(SharedProgressDialog.DestroyWindow());
  EXPECT_FALSE(IsWindow(SharedProgressDialog.m_hWnd));
  EXPECT_FALSE(SendNotifyMessage(SharedProgressDialog.m_hWnd, WM_PROGRESS_UPDATE, 0, 0));

  std::vector<std::string> t = Transcript();
  // Stops the test here if the transcript is too short for the indexes used below.
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0],
            "progress | title=Corvane Version 3.7.5.8 | percent=1 | text=Corvane 3.7.5.8 Populate 3 documents\\nfirst | "
            "button=Cancel");
  EXPECT_EQ(t[1], "progress | title=Corvane Populate | percent=31 | text=Item 1 | button=Cancel");
  EXPECT_EQ(t[3], "progress | title=Corvane Populate | percent=63 | text=Item 2 | button=Cancel | press=Cancel");
  EXPECT_EQ(t.back(), "progress | title=Corvane Version 3.7.5.8 | percent=99 | text=Item 3 | button=Done | press=Done");
}

TEST_F(Progress, LongStatusTextIsCutForDisplay) {
  // 5004 characters in all, far over the 511 that the window keeps.
  ProgressText = std::string(5000, 'x') + "\nend";
  SharedProgressDialog.Create(IDD_PROGRESS, nullptr);
  SharedProgressDialog.ShowWindow(SW_SHOWNORMAL);
  EXPECT_EQ(SharedProgressDialog.m_StatusText.size(), 511u);
  SetProgressText("%s %d of %d", std::string(6000, 'y').c_str(), 2, 3);
  // The stored text is not cut, only the displayed copy: 6000 characters plus the 7 of " 2 of 3".
  EXPECT_EQ(ProgressText.size(), 6000u + 7u);
  SendNotifyMessage(SharedProgressDialog.m_hWnd, WM_PROGRESS_UPDATE, 0, 0);
  EXPECT_EQ(SharedProgressDialog.m_Status.GetWindowText().size(), 511u);
}

TEST_F(Progress, ProgressBarWrappersLogAndEndTheWindow) {
  rProgressDialog* bar = CreateProgressBar("Markup Upload", "Checking");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsWindowVisible());
  EXPECT_EQ(bar->GetWindowText(), L"Markup Upload");  // the title given before the window shows stays
  UpdateProgressBar(bar, 40, "Uploading A-001");
  EXPECT_EQ(bar->m_Progress.GetPos(), 40);
  DeleteProgressBar(bar, 500);
  // Deleting the bar ends the window but not the object, so the pointer can still be read here and
  // compared below.
  EXPECT_FALSE(IsWindow(bar->m_hWnd));
  // Compared character for character, including the space before each line end. It is read before
  // the second creation, which would add to the log.
  EXPECT_EQ(Log(), "Create progressbar \nUpate progressbar 40 percent \n\tUploading A-001\nDelete progressbar \n");
  EXPECT_EQ(CreateProgressBar("Again", "x"), bar);  // the same window object, created anew
  DeleteProgressBar(bar, 0);
}

}  // namespace
