// The call frame shared by every box operation: a database connection of the
// call's own (from the host's pool, which keeps none unless configured to), the box argument
// checked and put into the query, the document written from the rows, and every failure turned into
// the operation's empty answer (never a partial document).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"
#include "database/db_info.h"
#include "services/box_argument.h"
#include "services/service_host.h"
#include "support/json_writer.h"

namespace hvd {

// The two empty answers, exactly as clients expect them (the feature answer's
// leading blank included).
inline constexpr std::string_view kEmptyListAnswer = "{\"list\":[]}";
inline constexpr std::string_view kEmptyFeatureAnswer =
    " {\"type\":\"FeatureCollection\",\"features\":[]}";

// A query ready to run: its text and, for queries that carry ":TEXT", the
// value bound to it.
struct TBoxQuery {
  std::string sql;
  std::optional<std::string> text;
};

// Forms the operation's query from a checked box.
using TQueryMaker = std::function<TBoxQuery(const TBox&)>;
// Writes the whole document; the query stands on its first row (there is one)
// and the writer steps through the rest.
using TDocumentWriter = std::function<void(TDBQuery&, TJsonWriter&)>;

// Writes the whole answer text itself, for an operation with a JSON form of
// its own; the query stands on its first row as for TDocumentWriter. The
// answer will be about `expectedSize` bytes long (the operation's last answer):
// reserve that much.
using TAnswerWriter = std::function<std::string(TDBQuery&, std::size_t expectedSize)>;

// The usual query form: `pattern` filled with S, N, W, E, so that latitude is
// compared first ("LAT BETWEEN S AND N ... LNG BETWEEN W AND E").
TQueryMaker LatitudeFirstQuery(std::string_view pattern);

// Runs the box operation named `operation` with a connection for
// the settings host.DB() from host.DBPool(), given back before returning
// (dropped after any failure). Answers the document, or `emptyAnswer` when the
// argument is not a box of four plain decimals (the database is then never
// reached), when the query finds no row, or on any failure at all; a failure
// is written to the operators' log. A call whose operation, argument and form
// match a call still in progress gets that call's answer (TSharedAnswers).
// The document (and the empty answer) in `form`.
std::string RunBoxOperation(TServiceHost& host, std::string_view operation,
                            std::string_view argument, std::string_view emptyAnswer,
                            const TQueryMaker& makeQuery, const TDocumentWriter& writeDocument,
                            TJsonForm form = TJsonForm::Bare);
// The same frame for an operation that writes its answer text itself.
std::string RunBoxOperation(TServiceHost& host, std::string_view operation,
                            std::string_view argument, std::string_view emptyAnswer,
                            const TQueryMaker& makeQuery, const TAnswerWriter& writeAnswer);

}  // namespace hvd
