#include "services/service_frame.h"

#include <algorithm>

#include "database/db_log.h"
#include "database/db_pool.h"
#include "support/template_text.h"

namespace hvd {

TQueryMaker LatitudeFirstQuery(std::string_view pattern) {
  return [pattern](const TBox& b) {
    return TBoxQuery{FillTemplate(pattern, {b.S, b.N, b.W, b.E}), {}};
  };
}

namespace {

// What identifies an answer: the operation, the form it is written in and its
// argument, last, so that no argument can pass for another operation's.
std::string AnswerKey(std::string_view operation, std::string_view argument,
                      std::string_view form) {
  std::string key;
  key.reserve(operation.size() + argument.size() + form.size() + 2);
  key.append(operation).append(1, '\0').append(form).append(1, '\0').append(argument);
  return key;
}

// The frame itself: one database call, its answer or `emptyAnswer`.
std::string RunBoxQuery(TServiceHost& host, std::string_view operation, std::string_view argument,
                        std::string_view emptyAnswer, const TQueryMaker& makeQuery,
                        const TAnswerWriter& writeAnswer) {
  std::string answer;
  // Created outside the catch-all: these do not fail, and if they did the
  // caller must see a failure, not "nothing".
  TDBLease lease = host.DBPool().Acquire(ConnectParams(host.DB()), operation);
  TDBQuery query(lease.Connection());
  std::string_view step = "connect";  // for the log: how far the call got
  try {
    if (const std::optional<TBox> box = ParseBox(argument)) {
      lease.Connection().Connect();
      step = "query";
      TBoxQuery formed = makeQuery(*box);
      query.SetSQL(std::move(formed.sql));
      if (formed.text) query.SetTextParam(std::move(*formed.text));
      query.Open();
      step = "reading rows";
      if (!query.Eof()) {
        answer = writeAnswer(query, host.AnswerSizes().Expected(operation));
        host.AnswerSizes().Record(operation, answer.size());
      }
    }
  } catch (...) {
    // Every failure looks like an empty box to the client; the operator sees
    // it, and the connection is not trusted again.
    LogDatabaseFailure(host.DB(), operation, step);
    answer.clear();
    lease.Discard();
  }
  query.Close();
  if (answer.empty()) answer = emptyAnswer;
  return answer;
}

}  // namespace

std::string RunBoxOperation(TServiceHost& host, std::string_view operation,
                            std::string_view argument, std::string_view emptyAnswer,
                            const TQueryMaker& makeQuery, const TDocumentWriter& writeDocument,
                            TJsonForm form) {
  const TAnswerWriter writeAnswer(
      [&writeDocument, form](TDBQuery& query, std::size_t expectedSize) {
        TJsonWriter json(form, std::max(expectedSize, TJsonWriter::kInitialCapacity));
        writeDocument(query, json);
        return json.Take();
      });
  const std::string_view formName = form == TJsonForm::Bare ? "bare" : "envelope";
  const std::string empty = InJsonForm(emptyAnswer, form);
  return host.SharedAnswers().Answer(
      operation, AnswerKey(operation, argument, formName),
      [&]() -> std::string {
        std::string answer = RunBoxQuery(host, operation, argument, "", makeQuery, writeAnswer);
        // Not a conditional expression: that would copy a layer of megabytes.
        if (answer.empty()) return empty;
        return answer;
      },
      empty);
}

std::string RunBoxOperation(TServiceHost& host, std::string_view operation,
                            std::string_view argument, std::string_view emptyAnswer,
                            const TQueryMaker& makeQuery, const TAnswerWriter& writeAnswer) {
  return host.SharedAnswers().Answer(
      operation, AnswerKey(operation, argument, "own"),
      [&] { return RunBoxQuery(host, operation, argument, emptyAnswer, makeQuery, writeAnswer); },
      emptyAnswer);
}

}  // namespace hvd
