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

std::string RunBoxOperation(TServiceHost& host, std::string_view operation,
                            std::string_view argument, std::string_view emptyAnswer,
                            const TQueryMaker& makeQuery, const TDocumentWriter& writeDocument,
                            TJsonForm form) {
  std::string answer = RunBoxOperation(
      host, operation, argument, "", makeQuery,
      TAnswerWriter([&writeDocument, form](TDBQuery& query, std::size_t expectedSize) {
        TJsonWriter json(form, std::max(expectedSize, TJsonWriter::kInitialCapacity));
        writeDocument(query, json);
        return json.Take();
      }));
  // Not a conditional expression: that would copy a layer of megabytes.
  if (answer.empty()) return InJsonForm(emptyAnswer, form);
  return answer;
}

std::string RunBoxOperation(TServiceHost& host, std::string_view operation,
                            std::string_view argument, std::string_view emptyAnswer,
                            const TQueryMaker& makeQuery, const TAnswerWriter& writeAnswer) {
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

}  // namespace hvd
