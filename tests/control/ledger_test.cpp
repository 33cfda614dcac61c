// The edit ledger alone: which edits it takes, what the cache shows while they wait, and how
// the end of each write settles its id, as tables of events and outcomes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control/ledger.h"
#include "control/mailbox.h"
#include "support/day_values.h"

namespace qev::test {
namespace {

using support::DayValue;
using support::ValueOf;

void SetDay(TWeekTimes& Week, std::uint8_t Day, int V) {
  Week[Day].Times() = DayValue(Day, V).Times();
}

TCecParams CecValue(int V) {
  TCecParams p;
  p.LogicalAddress = static_cast<std::uint8_t>(4 + V);
  p.HdmiInput = static_cast<std::uint8_t>(1 + V);
  return p;
}

int ValueOf(const TCecParams& P) {
  return P.LogicalAddress - 4 == P.HdmiInput - 1 ? P.LogicalAddress - 4 : -1;
}

void SetCec(TCecParams& Device, int V) { Device = CecValue(V); }

// The ledger beside the device's values that the cache holds, all value 0.
struct TBook {
  TEditLedger Ledger;
  TWeekTimes Week{};
  TCecParams Cec;
  TBook() { SetCec(Cec, 0); }

  TDayEdit TakeDay(std::uint8_t Day, int V, TTake Expected = tkTaken) {
    TDayEdit edit;
    const TTicket ticket = Ledger.TakeDay(DayValue(Day, V), Week, edit);
    EXPECT_EQ(ticket.Take, Expected) << "day " << int(Day) << " value " << V;
    EXPECT_EQ(ticket.Id != kNoEdit, Expected == tkTaken);
    EXPECT_EQ(edit.Id, ticket.Id);
    return edit;
  }
  TCecEdit TakeCec(int V, TTake Expected = tkTaken) {
    TCecEdit edit;
    const TTicket ticket = Ledger.TakeCec(CecValue(V), Cec, edit);
    EXPECT_EQ(ticket.Take, Expected) << "CEC value " << V;
    EXPECT_EQ(ticket.Id != kNoEdit, Expected == tkTaken);
    return edit;
  }
  int ShownDay(std::uint8_t Day) const { return ValueOf(Ledger.ShownWeek(Week)[Day]); }
  int ShownCec() const { return ValueOf(Ledger.ShownCec(Cec)); }
};

// ---- A write's end ----

// What the worker saw when a write (or a clock or television request) ended, and what the
// device holds by the read-back, against the outcome, the device value the cache keeps and
// whether the setting is marked unconfirmed.
struct TEndCase {
  std::string Name;
  TWriteEnd End;
  bool ReadBackShowsEdit = false;  // the read-back (when answered) found the edit
  TEditResult Outcome;
  bool DeviceHoldsEdit;  // the cache's device value afterwards
  bool Unconfirmed;
};

const std::vector<TEndCase>& EndCases() {
  static const std::vector<TEndCase> cases = {
      {"acknowledged, no read-back", {true, true, false, false}, false, erStored, true, false},
      {"acknowledged, the read-back shows the edit",
       {true, true, true, false},
       true,
       erStored,
       true,
       false},
      {"acknowledged, the read-back shows the value before: the device did not store it",
       {true, true, true, false},
       false,
       erNotStored,
       false,
       false},
      {"unacknowledged, the read-back shows the edit: only the answer was lost",
       {false, true, true, false},
       true,
       erStored,
       true,
       false},
      {"unacknowledged, the read-back shows the value before",
       {false, true, true, false},
       false,
       erNotAcknowledged,
       false,
       false},
      {"unacknowledged and no read-back: nobody knows the device's value",
       {false, true, false, false},
       false,
       erNotAcknowledged,
       false,
       true},
      {"never sent, the device still there",
       {false, false, false, false},
       false,
       erNotAcknowledged,
       false,
       false},
      {"sent, then the device went away", {false, true, false, true}, false, erCutOff, false, true},
      {"never sent, the device gone", {false, false, false, true}, false, erDropped, false, false},
  };
  return cases;
}

TEST(Ledger, AWritesEndSettlesADayEditAndWhatTheCacheShows) {
  for (const TEndCase& c : EndCases()) {
    SCOPED_TRACE(c.Name);
    TBook book;
    const TDayEdit edit = book.TakeDay(3, 1);
    EXPECT_EQ(book.Ledger.Outcome(edit.Id), erPending);
    EXPECT_EQ(book.ShownDay(3), 1) << "a pending edit shows on top of the device's value";
    if (c.End.ReadBack && c.ReadBackShowsEdit) SetDay(book.Week, 3, 1);
    book.Ledger.SettleDay(edit, c.End, book.Week);
    EXPECT_EQ(book.Ledger.Outcome(edit.Id), c.Outcome);
    EXPECT_EQ(ValueOf(book.Week[3]), c.DeviceHoldsEdit ? 1 : 0);
    EXPECT_EQ(book.ShownDay(3), c.DeviceHoldsEdit ? 1 : 0) << "a settled edit no longer shows";
    EXPECT_EQ(book.Ledger.Unconfirmed().Days[3], c.Unconfirmed);
    EXPECT_EQ(book.Ledger.Unconfirmed().Any(), c.Unconfirmed) << "only the day written";
  }
}

TEST(Ledger, AWritesEndSettlesACecEditAndWhatTheCacheShows) {
  for (const TEndCase& c : EndCases()) {
    SCOPED_TRACE(c.Name);
    TBook book;
    const TCecEdit edit = book.TakeCec(2);
    EXPECT_EQ(book.ShownCec(), 2);
    if (c.End.ReadBack && c.ReadBackShowsEdit) SetCec(book.Cec, 2);
    book.Ledger.SettleCec(edit, c.End, book.Cec);
    EXPECT_EQ(book.Ledger.Outcome(edit.Id), c.Outcome);
    EXPECT_EQ(ValueOf(book.Cec), c.DeviceHoldsEdit ? 2 : 0);
    EXPECT_EQ(book.ShownCec(), c.DeviceHoldsEdit ? 2 : 0);
    EXPECT_EQ(book.Ledger.Unconfirmed().Cec, c.Unconfirmed);
  }
}

// A clock sync or a television request: answered, or the same rule; the clock's read-back tells
// whether the device holds what was sent.
TEST(Ledger, AWritesEndSettlesARequestThatIsNoEdit) {
  for (const TEndCase& c : EndCases()) {
    SCOPED_TRACE(c.Name);
    TBook book;
    const TEditId id = book.Ledger.NewId();
    TWriteEnd end = c.End;
    end.ReadBackHolds = c.ReadBackShowsEdit;
    book.Ledger.SettleRequest(id, end);
    EXPECT_EQ(book.Ledger.Outcome(id), c.Outcome);
    EXPECT_FALSE(book.Ledger.Unconfirmed().Any());
  }
}

// ---- Taking edits ----

// An edit equal to the device's value is no write, unless something makes the device's value
// uncertain or another edit of the setting waits: then the equal edit is an edit of its own,
// so that a failed earlier write cannot swallow it.
TEST(Ledger, AnEditEqualToTheDevicesValueIsTakenOnlyWhenItsSettingIsInDoubt) {
  struct TCase {
    std::string Name;
    bool EarlierEditWaits;
    bool Unconfirmed;
    TTake Take;
  };
  const std::vector<TCase> cases = {
      {"nothing waits", false, false, tkUnchanged},
      {"an edit of the setting waits", true, false, tkTaken},
      {"the setting is unconfirmed", false, true, tkTaken},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBook book;
    TDayEdit earlierDay;
    TCecEdit earlierCec;
    if (c.EarlierEditWaits) {
      earlierDay = book.TakeDay(2, 1);
      earlierCec = book.TakeCec(1);
    }
    if (c.Unconfirmed) {
      const TDayEdit day = book.TakeDay(2, 1);
      book.Ledger.SettleDay(day, {false, true, false, false}, book.Week);
      const TCecEdit cec = book.TakeCec(1);
      book.Ledger.SettleCec(cec, {false, true, false, false}, book.Cec);
    }
    const TDayEdit day = book.TakeDay(2, 0, c.Take);
    const TCecEdit cec = book.TakeCec(0, c.Take);
    EXPECT_EQ(book.ShownDay(2), 0);
    EXPECT_EQ(book.ShownCec(), 0);
    if (c.EarlierEditWaits) {
      // The earlier edit ends, and the later one still shows until it ends too.
      book.Ledger.SettleDay(earlierDay, {false, true, true, false}, book.Week);
      book.Ledger.SettleCec(earlierCec, {false, true, true, false}, book.Cec);
      EXPECT_EQ(book.Ledger.Outcome(day.Id), erPending);
      EXPECT_EQ(book.Ledger.Outcome(cec.Id), erPending);
    }
    if (c.Take != tkTaken) continue;
    // Unanswered with no read-back, it is not stored for being equal to the cache's value:
    // the device may hold the earlier edit, or nobody knows what it holds.
    book.Ledger.SettleDay(day, {false, true, false, false}, book.Week);
    book.Ledger.SettleCec(cec, {false, true, false, false}, book.Cec);
    EXPECT_EQ(book.Ledger.Outcome(day.Id), erNotAcknowledged);
    EXPECT_EQ(book.Ledger.Outcome(cec.Id), erNotAcknowledged);
  }
}

// The latest edit of a day shows until it ends, whatever becomes of the edits before it.
TEST(Ledger, TheLatestEditOfADayShowsUntilItEnds) {
  TBook book;
  const TDayEdit first = book.TakeDay(4, 1);
  const TDayEdit second = book.TakeDay(4, 2);
  EXPECT_EQ(book.ShownDay(4), 2);
  EXPECT_EQ(book.ShownDay(5), 0) << "only the day edited";
  book.Ledger.SettleDay(first, {true, true, false, false}, book.Week);
  EXPECT_EQ(ValueOf(book.Week[4]), 1);
  EXPECT_EQ(book.ShownDay(4), 2);
  book.Ledger.SettleDay(second, {false, true, true, false}, book.Week);
  EXPECT_EQ(book.Ledger.Outcome(second.Id), erNotAcknowledged);
  EXPECT_EQ(book.ShownDay(4), 1);
}

// A week names each day that is an edit; the others go with it, unnamed, with the values given.
TEST(Ledger, AWeekNamesTheDaysThatAreEditsAndWritesAllSeven) {
  TBook book;
  SetDay(book.Week, 6, 2);
  const TDayEdit waiting = book.TakeDay(1, 4);
  TWeekTimes week = book.Week;  // Saturday as the device holds it, Monday back to 0
  SetDay(week, 3, 5);
  std::vector<TDayEdit> edits;
  const TWeekTicket ticket = book.Ledger.TakeWeek(week, book.Week, edits);
  ASSERT_EQ(ticket.Take, tkTaken);
  ASSERT_EQ(edits.size(), 7u);
  for (std::uint8_t d = 0; d < 7; ++d) {
    SCOPED_TRACE(d);
    const bool named = d == 1 || d == 3;  // Monday equals an edit still waiting
    EXPECT_EQ(ticket.Days[d] != kNoEdit, named);
    EXPECT_EQ(edits[d].Id, ticket.Days[d]);
    EXPECT_EQ(edits[d].Record.DayOfWeek, d);
    EXPECT_EQ(ValueOf(edits[d].Record), ValueOf(week[d]));
    EXPECT_EQ(book.ShownDay(d), ValueOf(week[d]));
  }
  EXPECT_NE(ticket.Days[1], waiting.Id);
  EXPECT_EQ(book.Ledger.Outcome(waiting.Id), erPending) << "replaced in the cache, not settled";

  // A day that was no edit and went unanswered leaves nothing unconfirmed.
  book.Ledger.SettleDay(edits[0], {false, true, false, false}, book.Week);
  EXPECT_FALSE(book.Ledger.Unconfirmed().Days[0]);

  std::vector<TDayEdit> none;
  const TWeekTicket same = book.Ledger.TakeWeek(book.Week, book.Week, none);
  EXPECT_EQ(same.Take, tkTaken) << "Monday and Wednesday still wait";
  TBook fresh;
  const TWeekTicket unchanged = fresh.Ledger.TakeWeek(fresh.Week, fresh.Week, none);
  EXPECT_EQ(unchanged.Take, tkUnchanged);
  EXPECT_TRUE(none.empty());
}

// ---- The ends of a connection ----

// Every taken id ends in exactly one outcome: a drop ends those still pending, and an end
// that comes later for a dropped id changes nothing.
TEST(Ledger, ADropEndsEveryPendingIdAndNothingEndsTwice) {
  TBook book;
  const TDayEdit stored = book.TakeDay(0, 1);
  book.Ledger.SettleDay(stored, {true, true, false, false}, book.Week);
  const TDayEdit day = book.TakeDay(1, 2);
  const TCecEdit cec = book.TakeCec(3);
  const TEditId sync = book.Ledger.NewId();
  book.Ledger.DropPending(1);
  EXPECT_EQ(book.Ledger.Outcome(stored.Id), erStored);
  for (const TEditId id : {day.Id, cec.Id, sync}) EXPECT_EQ(book.Ledger.Outcome(id), erDropped);
  EXPECT_EQ(book.ShownDay(1), 0) << "a dropped edit no longer shows";
  EXPECT_EQ(book.ShownCec(), 0);

  book.Ledger.SettleDay(day, {true, true, false, false}, book.Week);
  book.Ledger.SettleRequest(sync, {true, true, false, false});
  EXPECT_EQ(book.Ledger.Outcome(day.Id), erDropped);
  EXPECT_EQ(book.Ledger.Outcome(sync), erDropped);
  EXPECT_EQ(book.Ledger.Outcome(kNoEdit), erDropped);
  EXPECT_EQ(book.Ledger.Outcome(sync + 1), erDropped) << "an id never given";
}

// A lost connection names its edits that no one knows the device stored: the unconfirmed ones
// (cut off, or unanswered and never read back), then the ones still pending, dropped, among
// them one posted just before the loss and dropped after it. The connection after it reads every
// setting, and each lost edit learns once whether that device holds its value; the next loss
// names its own edits only.
TEST(Ledger, ALostConnectionNamesItsEditsNotKnownStored) {
  TBook book;
  const TDayEdit stored = book.TakeDay(1, 1);
  book.Ledger.SettleDay(stored, {true, true, false, false}, book.Week);
  const TDayEdit refused = book.TakeDay(3, 1);
  SetDay(book.Week, 3, 0);
  book.Ledger.SettleDay(refused, {false, true, true, false}, book.Week);
  const TDayEdit cut = book.TakeDay(2, 2);
  book.Ledger.SettleDay(cut, {false, true, false, true}, book.Week);
  const TCecEdit unanswered = book.TakeCec(2);
  book.Ledger.SettleCec(unanswered, {false, true, false, false}, book.Cec);
  const TDayEdit waiting = book.TakeDay(4, 3);
  book.Ledger.NewId();  // a clock sync: no setting
  book.Ledger.DropPending(5);
  const TDayEdit posted = book.TakeDay(6, 1);
  book.Ledger.DropPending(5);

  struct TRow {
    TEditId Id;
    bool Cec;
    std::uint8_t Day;
    TEditResult Outcome;
    THeldAfter Held;  // after the next connection, whose device holds day 2's edit only
  };
  const TRow rows[] = {
      {cut.Id, false, 2, erCutOff, hdHeld},
      {unanswered.Id, true, 0, erNotAcknowledged, hdNotHeld},
      {waiting.Id, false, 4, erDropped, hdNotHeld},
      {posted.Id, false, 6, erDropped, hdNotHeld},
  };
  const auto check = [&](bool Reconnected) {
    const TLostEdits& lost = book.Ledger.LostEdits();
    EXPECT_EQ(lost.Connection, 5u);
    ASSERT_EQ(lost.Edits.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const TLostEdit& e = lost.Edits[i];
      EXPECT_EQ(e.Id, rows[i].Id);
      EXPECT_EQ(e.Cec, rows[i].Cec);
      if (!e.Cec) {
        EXPECT_EQ(e.Day, rows[i].Day);
      }
      EXPECT_EQ(e.Outcome, rows[i].Outcome);
      EXPECT_EQ(e.Held, Reconnected ? rows[i].Held : hdNotRead);
    }
    EXPECT_EQ(lost.Edits[0].Times, DayValue(2, 2).Times());
    EXPECT_EQ(lost.Edits[1].Params, CecValue(2));
  };
  check(false);
  SetDay(book.Week, 2, 2);
  book.Ledger.SeeLostEditsOn(book.Week, book.Cec);
  book.Ledger.ForgetUnconfirmed();
  check(true);
  SetDay(book.Week, 2, 0);
  book.Ledger.SeeLostEditsOn(book.Week, book.Cec);
  check(true);

  const TDayEdit next = book.TakeDay(5, 1);
  book.Ledger.DropPending(6);
  const TLostEdits& lost = book.Ledger.LostEdits();
  EXPECT_EQ(lost.Connection, 6u);
  ASSERT_EQ(lost.Edits.size(), 1u);
  EXPECT_EQ(lost.Edits[0].Id, next.Id);
}

// An unconfirmed setting is confirmed by a read of it, by an acknowledged write of it, or by a
// new connection, which reads every setting.
TEST(Ledger, AnUnconfirmedSettingIsConfirmedByItsReadItsWriteOrANewConnection) {
  const auto unconfirmedBook = [] {
    auto book = std::make_unique<TBook>();
    for (std::uint8_t d : {2, 5}) {
      const TDayEdit edit = book->TakeDay(d, 1);
      book->Ledger.SettleDay(edit, {false, true, false, false}, book->Week);
    }
    const TCecEdit cec = book->TakeCec(1);
    book->Ledger.SettleCec(cec, {false, true, false, false}, book->Cec);
    return book;
  };
  auto book = unconfirmedBook();
  book->Ledger.ConfirmDay(2);
  EXPECT_FALSE(book->Ledger.Unconfirmed().Days[2]);
  EXPECT_TRUE(book->Ledger.Unconfirmed().Days[5]);
  const TDayEdit write = book->TakeDay(5, 0);
  book->Ledger.SettleDay(write, {true, true, false, false}, book->Week);
  EXPECT_FALSE(book->Ledger.Unconfirmed().Days[5]);
  EXPECT_TRUE(book->Ledger.Unconfirmed().Cec);
  book->Ledger.ConfirmCec();
  EXPECT_FALSE(book->Ledger.Unconfirmed().Any());

  book = unconfirmedBook();
  book->Ledger.ForgetUnconfirmed();
  EXPECT_FALSE(book->Ledger.Unconfirmed().Any());
}

// ---- The mailbox's admission ----

TEST(Mailbox, ADeviceRequestIsAdmittedOnlyForTheConnectionThatHoldsIntoAFreeMailbox) {
  TWakeup wakeup;
  TMailbox mailbox(wakeup);
  EXPECT_EQ(mailbox.AdmitDeviceRequest(false, 1, 1), tkNotConnected);
  EXPECT_EQ(mailbox.AdmitDeviceRequest(true, 1, 2), tkOldConnection);
  EXPECT_EQ(mailbox.AdmitDeviceRequest(true, 2, 2), tkTaken);
  mailbox.Post(TTvStateRequest{7});
  EXPECT_FALSE(mailbox.Free());
  EXPECT_EQ(mailbox.Posted(), 1u);
  EXPECT_EQ(mailbox.AdmitDeviceRequest(true, 2, 2), tkBusy);
  EXPECT_EQ(mailbox.AdmitDeviceRequest(false, 2, 2), tkNotConnected) << "the state first";

  std::optional<TPostedRequest> taken = mailbox.Take();
  ASSERT_TRUE(taken.has_value());
  ASSERT_TRUE(std::holds_alternative<TTvStateRequest>(*taken));
  EXPECT_EQ(std::get<TTvStateRequest>(*taken).Id, 7u);
  EXPECT_FALSE(mailbox.Take().has_value()) << "taken once";
  EXPECT_FALSE(mailbox.Free()) << "held until the worker frees it";
  mailbox.Release();
  EXPECT_TRUE(mailbox.Free());
  EXPECT_EQ(mailbox.Done(), 0u);
  mailbox.Finished(mailbox.Posted());
  EXPECT_EQ(mailbox.Done(), 1u);
}

}  // namespace
}  // namespace qev::test
