// The compiled-in operator catalogue: six lists in their fixed order, the
// keys of the operators written as objects, and the worked syntax examples.
#include "mql/guide.h"

namespace mql::guide {

namespace {

// ---- keys ----

constexpr Key unwind_keys[] = {
    {"path", R"(The array field, as "$field".)"},
    {"includeArrayIndex", "A new field to hold each element's position in the array."},
    {"preserveNullAndEmptyArrays", "true keeps documents whose array is empty or missing."},
};
// The keys of both ways to join, in one array: localField and foreignField belong to the equality
// form, let and pipeline to the general one. keys_of returns all six together, while syntax()
// shows the two forms apart, because $lookup has worked examples and these win over lines built
// from keys. The two field keys take plain names, so their help says to leave out the $; the
// variables in let are set from expressions, which need it.
constexpr Key lookup_keys[] = {
    {"from", "The collection to join, in this database."},
    {"localField", "A field of these documents to match (no $)."},
    {"foreignField", "The field of the other collection's documents it must equal (no $)."},
    {"as", "The new array field that gets the matching documents."},
    {"let", R"(Variables for the pipeline: { orderId: "$_id" }, used there as "$$orderId".)"},
    {"pipeline", R"(Stages run on the other collection, such as [{ $match: { $expr: { $eq: ["$customerId", "$$id"] } } }].)"},
};
// $bucket has no worked example, so syntax() builds its text from this array, one "key: <…>" line
// per row in this order; moving a row moves the line in the signature box. A boundary belongs to
// the bucket it opens: with [0, 100, 500] the value 100 falls in the second bucket, and 500 is
// outside both and goes to default.
constexpr Key bucket_keys[] = {
    {"groupBy", R"(The expression to bucket by, such as "$price".)"},
    {"boundaries", "Ascending lower bounds; each bucket runs up to the next."},
    {"default", "The bucket for values outside the boundaries."},
    {"output", "Accumulated fields per bucket (default: count)."},
};
// Holds more than the snippet does: inserting $bucketAuto writes only groupBy and buckets, and
// output and granularity are found through the keys. There is no boundaries key, as the server
// picks the limits itself from the number of buckets asked for.
constexpr Key bucket_auto_keys[] = {
    {"groupBy", "The expression to bucket by."},
    {"buckets", "How many buckets."},
    {"output", "Accumulated fields per bucket (default: count)."},
    {"granularity", R"(A preferred number series, such as "R5" or "POWERSOF2".)"},
};
// Used by $replaceRoot alone. $replaceWith takes the new document directly, so its row has no keys
// and syntax() falls back to its snippet, giving { $replaceWith: "$<field>" }.
constexpr Key replace_root_keys[] = {{"newRoot", R"(The new document: "$field" or an expression.)"}};
// With a single key syntax() writes no comma, since it puts one before each key after the first:
// the result is "{ $sample: {", then "size: <…>" indented by four spaces, then "} }".
constexpr Key sample_keys[] = {{"size", "How many."}};
// Both keys are in the snippet too, but its pipeline is written [«»], a placeholder with nothing
// in it. expand() turns that into [] and an empty range between the brackets, (47, 47) in the
// expanded text, which marks a place to type without any text to replace.
constexpr Key union_with_keys[] = {
    {"coll", "The other collection."},
    {"pipeline", "Stages run on the other collection first."},
};
// Covers one level only. The window document, with its documents key, sits inside a field of
// output, so it appears in the snippet and in the help text of output but isn't a row here, and
// keys_of has no entry for it.
constexpr Key set_window_fields_keys[] = {
    {"partitionBy", "Restart the window for each value of this expression."},
    {"sortBy", "The order within each partition, as for $sort."},
    {"output", "New fields: an accumulator or $rank, $denseRank, $shift … with a window."},
};
// The first five keys are those of the snippet, in the same order; the last three are optional
// limits and extras. startWith is an expression and so takes a $, while connectFromField and
// connectToField are plain field names. For a reporting chain the walk starts from "$managerId",
// finds the document whose connectToField equals it, then goes on from that document's
// connectFromField.
constexpr Key graph_lookup_keys[] = {
    {"from", "The collection to search."},
    {"startWith", R"(The value to start from, such as "$managerId".)"},
    {"connectFromField", "The field whose value leads to the next document."},
    {"connectToField", "The field it must match in the next document."},
    {"as", "The new array field."},
    {"maxDepth", "How many steps to follow at most."},
    {"depthField", "A field for each found document's distance."},
    {"restrictSearchWithMatch", "A filter on the documents searched."},
};
// step, unit and bounds are nested in range, so its help text spells them out in place of rows of
// their own. The values on offer for unit and bounds come from the value table in guide.cpp, which
// is searched by the bare key name, so the spelling has to agree in both files.
constexpr Key densify_keys[] = {
    {"field", "The field to fill in."},
    {"partitionByFields", "Fill each group of these fields separately."},
    {"range", R"({ step, unit, bounds: "full", "partition" or [lower, upper] }.)"},
};
// output maps each field to its own small document, either a constant value or a method, which is
// why the help shows both shapes. "locf" carries the last value seen forward, so it depends on
// sortBy: in the order 5, null, null, 8 the gaps both become 5, while "linear" makes them 6 and 7.
constexpr Key fill_keys[] = {
    {"partitionBy", "Fill each group separately."},
    {"sortBy", "The order to fill in."},
    {"output", R"(Per field: { value: … } or { method: "locf" | "linear" }.)"},
};
// Coordinates go longitude first, the GeoJSON order and the reverse of the usual spoken "latitude,
// longitude"; the snippet's placeholders follow the same order. Swapping them gives a different
// point, or one out of range, as latitude stops at 90. Only near and distanceField are in the
// snippet.
constexpr Key geo_near_keys[] = {
    {"near", R"(The point: { type: "Point", coordinates: [lng, lat] }.)"},
    {"distanceField", "The new field holding each distance."},
    {"maxDistance", "In meters."},
    {"query", "A filter on the documents."},
    {"spherical", "true for a 2dsphere index."},
};
// The words allowed for whenMatched and whenNotMatched are written in three places: in the help
// here, in merge_ex below and in the value table of guide.cpp that values_of reads. A change to
// one needs the same change in the others, as nothing ties them together.
constexpr Key merge_keys[] = {
    {"into", "The collection to write to."},
    {"on", "The field(s) that identify a document (default _id)."},
    {"whenMatched", R"("replace", "keepExisting", "merge", "fail" or a pipeline.)"},
    {"whenNotMatched", R"("insert", "discard" or "fail".)"},
    {"let", "Variables for a whenMatched pipeline."},
};

// Shared by $top and $bottom, so a wording change shows for both. The two differ only in which end
// of the sortBy order they take: over scores 3, 9, 5 with sortBy { score: -1 }, $top gives the
// document with 9 and $bottom the one with 3.
constexpr Key top_keys[] = {
    {"sortBy", "The order, as for $sort."},
    {"output", "What to take from that document."},
};
// The keys of $top with n in front, the order the snippet uses as well. The help says "each
// document" here because the result is an array of up to n outputs, not a single one.
constexpr Key top_n_keys[] = {
    {"n", "How many."},
    {"sortBy", "The order, as for $sort."},
    {"output", "What to take from each document."},
};
// No sortBy here: the operator takes values in the order documents reach the group, so a $sort
// before $group decides which come first.
constexpr Key first_n_keys[] = {{"input", "The value to take."}, {"n", "How many."}};
// The same two key names as for $firstN, kept in an array of their own because input means
// something else here: its values are compared and the n largest win, whatever order the documents
// arrive in.
constexpr Key max_n_keys[] = {{"input", "The value to compare."}, {"n", "How many."}};
// method is written in the snippet without marks around "approximate", so expand() makes no range
// for it and only the field is a placeholder.
constexpr Key median_keys[] = {{"input", "The value."}, {"method", R"("approximate" (the only method).)"}};
// p takes fractions, not whole percentages: 0.95 asks for the 95th percentile. It is an array even
// for a single one, and the result is an array in the same order, so p: [0.5, 0.95] gives the
// median first.
constexpr Key percentile_keys[] = {
    {"input", "The value."},
    {"p", "The percentiles wanted, such as [0.5, 0.95]."},
    {"method", R"("approximate" (the only method).)"},
};

// chars is a set of single characters, not a word to cut off: with chars "ab" the string "abcba"
// becomes "c", as each end loses characters until one outside the set is met.
constexpr Key trim_keys[] = {
    {"input", "The string."},
    {"chars", "The characters to remove (default: white space)."},
};
// options holds the flags as a string, for a pattern given as text; a pattern written /text/ can
// carry its flags after the closing slash. The snippet leaves the key out, so it is found only
// through this array.
constexpr Key regex_match_keys[] = {
    {"input", "The string."},
    {"regex", R"(The pattern, as "text" or /text/.)"},
    {"options", "Flags: i, m, x, s."},
};
constexpr Key replace_all_keys[] = {
    {"input", "The string."},
    {"find", "The text to look for."},
    {"replacement", "The text to put in its place."},
};
// These names apply to the object form only. The array form shown in cond_ex has no keys and
// relies on position, in the same order as the rows here: condition, value when true, value
// otherwise.
constexpr Key cond_keys[] = {
    {"if", R"(A condition, such as { $gt: ["$a", 0] }.)"},
    {"then", "The value when it's true."},
    {"else", "The value otherwise."},
};
// case and then are keys of the elements of branches, one level further down, so they are
// described in its help text. The first true case wins, so narrow tests go before wide ones: for
// 150, a branch "over 10" placed before "over 100" would take it. Without default the server
// raises an error when no case is true.
constexpr Key switch_keys[] = {
    {"branches", "[{ case: <condition>, then: <value> }, …], tried in order."},
    {"default", "The value when no case is true."},
};
// as is written without dollar signs and used with two: as: "item" is read as "$$item" in cond.
// Left out, the name is "$$this". limit is here and in filter_ex but not in the snippet.
constexpr Key filter_keys[] = {
    {"input", "The array."},
    {"as", "A name for each element (default this)."},
    {"cond", R"(A condition per element, using "$$<as>".)"},
    {"limit", "The most elements to keep."},
};
// Naming works as for $filter, but in returns the new element where cond returns a yes or no, so
// the result has as many elements as the input.
constexpr Key map_keys[] = {
    {"input", "The array."},
    {"as", "A name for each element (default this)."},
    {"in", "The expression that makes each new element."},
};
// There is no as key: the names $$value and $$this are fixed. With the snippet's initialValue 0
// and { $add: ["$$value", "$$this"] }, the input [2, 3, 4] takes $$value through 2 and 5 to 9. An
// empty input gives initialValue itself, so it should have the type the result needs.
constexpr Key reduce_keys[] = {
    {"input", "The array."},
    {"initialValue", "The starting value of $$value."},
    {"in", "Combines $$value and $$this into the next $$value."},
};
// sortBy has two shapes here, unlike the sortBy of $top or $fill, which is always a document: a
// bare 1 or -1 compares whole elements, and a document compares fields within each element.
constexpr Key sort_array_keys[] = {
    {"input", "The array."},
    {"sortBy", "1, -1, or { field: 1 } for documents."},
};
// The snippet fills in format and date; timezone and onNull are found through the keys or the
// worked example. The time zone can change the day that is printed: 23:30 UTC on 2024-03-05 with
// "+02:00" and "%Y-%m-%d" gives "2024-03-06".
constexpr Key date_to_string_keys[] = {
    {"format", "%Y-%m-%d, %H:%M:%S and the like."},
    {"date", "The date."},
    {"timezone", R"(Such as "Europe/Paris" or "+02:00".)"},
    {"onNull", "The value when the date is null or missing."},
};
// onError and onNull cover different cases: a missing or null text takes onNull, and a text that
// is there but doesn't fit the format takes onError. Without onError one unreadable text makes the
// whole aggregation fail.
constexpr Key date_from_string_keys[] = {
    {"dateString", "The text to read."},
    {"format", R"(Its format, such as "%Y-%m-%d".)"},
    {"timezone", "The time zone of the text."},
    {"onError", "The value when the text can't be read."},
    {"onNull", "The value when the text is null or missing."},
};
// binSize widens the period: unit "minute" with binSize 15 cuts 10:37 down to 10:30. startOfWeek
// has an effect for unit "week" only. The values on offer for unit and startOfWeek are kept in
// guide.cpp under these same key names.
constexpr Key date_trunc_keys[] = {
    {"date", "The date."},
    {"unit", R"("year", "quarter", "month", "week", "day", "hour" …)"},
    {"binSize", R"(Periods per bin, such as 15 with unit "minute".)"},
    {"timezone", "The time zone periods start in."},
    {"startOfWeek", R"(For weeks: "monday", "sunday" …)"},
};
// One operator goes both ways through the sign of amount: -7 with unit "day" is a week earlier.
// The time zone matters across a clock change, where a day moved in local time isn't 24 hours
// long.
constexpr Key date_add_keys[] = {
    {"startDate", "The date."},
    {"unit", R"("year", "month", "week", "day", "hour" …)"},
    {"amount", "How many units (an integer; negative moves back)."},
    {"timezone", "The time zone for days and longer units."},
};
// Counts the boundaries crossed, not the time elapsed: from 23:00 to 01:00 the next day is 1 with
// unit "day", though only two hours pass, and 01:00 to 23:00 on one day is 0. The time zone
// decides where those boundaries lie. An endDate before startDate gives a negative number.
constexpr Key date_diff_keys[] = {
    {"startDate", "The first date."},
    {"endDate", "The second date."},
    {"unit", R"("year", "month", "week", "day", "hour" …)"},
    {"timezone", "The time zone for days and longer units."},
};
// The target types on offer for to come from the value table in guide.cpp, found by this key's
// name. onError and onNull split the failures as for $dateFromString; the snippet fills in only
// onError, with null as its placeholder value.
constexpr Key convert_keys[] = {
    {"input", "The value."},
    {"to", R"("int", "long", "double", "decimal", "string", "date", "bool", "objectId".)"},
    {"onError", "The value when it can't be converted."},
    {"onNull", "The value when it's null or missing."},
};
// field is a string taken as one name, not a path: "a.b" means a field whose name holds a dot,
// where "$a.b" would look for b inside a. The snippet writes input as "$$ROOT", although the key
// may be left out.
constexpr Key get_field_keys[] = {
    {"field", "The field's name, as a string."},
    {"input", "The document (default $$CURRENT)."},
};
// The variables exist only inside in. With a = 2 and b = 3, total: { $add: ["$a", "$b"] } makes
// "$$total" 5 there: one $ reads a field, two read a variable.
constexpr Key let_keys[] = {
    {"vars", R"(The variables: { total: { $add: ["$a", "$b"] } }.)"},
    {"in", R"(The expression that uses them as "$$total".)"},
};

// ---- the lists ----

constexpr Operator stages[] = {
    {"$match", "filter documents", "$match: { «<field>»: «<value>» }",
     "Keep only documents that match a filter, written as for find(). Put $match as early as you can: at the start of a pipeline it can use indexes and makes every later stage cheaper.", {}},
    {"$group", "group and accumulate", R"($group: { _id: "$«<field>»", «total»: { «$sum»: «1» } })",
     R"(One output document per distinct _id: "$field" groups by a field, {a: "$a", b: "$b"} by several, null puts everything in one group. Every other field must be an accumulator: total: { $sum: "$amount" }, n: { $sum: 1 }. After it, only _id and those fields exist.)", {}},
    {"$project", "choose and compute fields", "$project: { «<field>»: «1» }",
     "Reshape documents: field: 1 keeps a field, field: 0 drops it, field: <expression> computes one. Don't mix 1s and 0s (except _id: 0); _id is kept unless you drop it.", {}},
    {"$addFields", "add computed fields", "$addFields: { «<field>»: «<expression>» }",
     "Add fields (or replace ones with the same name) from expressions, keeping all the others. Same as $set.", {}},
    {"$set", "add computed fields", "$set: { «<field>»: «<expression>» }",
     "Add fields (or replace ones with the same name) from expressions, keeping all the others. Same as $addFields.", {}},
    {"$unset", "remove fields", R"($unset: ["«<field>»"])", R"(Remove fields by name: $unset: "field" or ["a", "b.c"].)", {}},
    {"$sort", "order documents", "$sort: { «<field>»: «1» }",
     "Order by fields: { field: 1 } ascending, -1 descending; several fields break ties in order. A $sort right before $limit keeps only the top documents in memory.", {}},
    {"$limit", "keep the first n", "$limit: «10»", "Pass on only the first n documents.", {}},
    {"$skip", "pass over n", "$skip: «0»", "Drop the first n documents, for paging (with $sort first, so the order is stable).", {}},
    {"$unwind", "one document per array element", R"($unwind: "$«<array field>»")",
     R"(Turn a document with an array into one document per element, the field holding that element. Documents with an empty or missing array disappear unless you use { path: "$items", preserveNullAndEmptyArrays: true }.)", unwind_keys},
    {"$lookup", "join another collection", R"($lookup: { from: "«<collection>»", localField: "«<field>»", foreignField: "«<field>»", as: "«<new field>»" })",
     "Join: for each document, find the documents in another collection whose foreignField equals this document's localField, and put them in an array field (as). Follow with $unwind to get one document per match. For other conditions use let and pipeline.", lookup_keys},
    {"$count", "count documents", R"($count: "«count»")", "Replace all the documents with one: { <name>: how many there were }.", {}},
    {"$sortByCount", "group, count and sort", R"($sortByCount: "$«<field>»")",
     "Group by an expression and count each group, most frequent first: documents { _id, count }.", {}},
    {"$facet", "several pipelines at once", "$facet: { «<name>»: [«<stage>»] }",
     R"(Run several sub-pipelines on the same documents: { byStatus: [ … ], total: [ { $count: "n" } ] } gives one document with an array per name.)", {}},
    {"$bucket", "group into ranges", R"($bucket: { groupBy: "$«<field>»", boundaries: [«0», «100»], default: "«other»", output: { «count»: { $sum: 1 } } })",
     "Group documents into ranges of a value: boundaries [0, 100, 500] makes buckets 0–99 and 100–499; values outside go to default.", bucket_keys},
    {"$bucketAuto", "group into even ranges", R"($bucketAuto: { groupBy: "$«<field>»", buckets: «5» })",
     "Group documents into a number of buckets with about as many documents in each.", bucket_auto_keys},
    {"$replaceRoot", "promote a sub-document", R"($replaceRoot: { newRoot: "$«<field>»" })",
     R"(Replace each document with a sub-document or a computed one, such as { $mergeObjects: ["$$ROOT", "$details"] }.)", replace_root_keys},
    {"$replaceWith", "promote a sub-document", R"($replaceWith: "$«<field>»")",
     "Replace each document with a sub-document or a computed one (the short form of $replaceRoot).", {}},
    {"$sample", "random documents", "$sample: { size: «10» }", "Pick documents at random.", sample_keys},
    {"$unionWith", "append another collection", R"($unionWith: { coll: "«<collection>»", pipeline: [«»] })",
     "Add another collection's documents (optionally through its own pipeline) after these.", union_with_keys},
    {"$setWindowFields", "window functions", R"($setWindowFields: { partitionBy: "$«<field>»", sortBy: { «<field>»: «1» }, output: { «<new field>»: { «$sum»: "$«<field>»", window: { documents: ["unbounded", "current"] } } } })",
     R"(Compute values over a window of neighbouring documents: running totals, ranks, moving averages. output: { runningTotal: { $sum: "$amount", window: { documents: ["unbounded", "current"] } } }.)", set_window_fields_keys},
    {"$graphLookup", "recursive lookup", R"($graphLookup: { from: "«<collection>»", startWith: "$«<field>»", connectFromField: "«<field>»", connectToField: "«<field>»", as: "«<new field>»" })",
     "Follow references recursively (a reporting chain, a category tree), collecting every document reached into an array.", graph_lookup_keys},
    {"$densify", "fill gaps in a sequence", R"($densify: { field: "«<field>»", range: { step: «1», bounds: "«full»" } })",
     "Add documents for missing values in a sequence of numbers or dates (a day with no sales).", densify_keys},
    {"$fill", "fill missing values", R"($fill: { output: { «<field>»: { method: "«locf»" } } })",
     R"(Fill null or missing fields: { output: { price: { method: "locf" } } } carries the last value forward; "linear" interpolates; { value: 0 } uses a constant.)", fill_keys},
    {"$geoNear", "nearest documents", R"($geoNear: { near: { type: "Point", coordinates: [«<longitude>», «<latitude>»] }, distanceField: "«distance»" })",
     "Order documents by distance from a point (needs a 2dsphere index; must be the first stage).", geo_near_keys},
    {"$merge", "merge into a collection", R"($merge: { into: "«<collection>»", on: "«_id»", whenMatched: "«merge»", whenNotMatched: "«insert»" })",
     "Write the results into a collection, updating documents that match (the last stage).", merge_keys},
    {"$out", "write to a collection", R"($out: "«<collection>»")",
     "Replace a collection with the results (the last stage). The collection is overwritten.", {}},
    {"$redact", "prune content", R"($redact: { $cond: { if: «<condition>», then: "$$DESCEND", else: "$$PRUNE" } })",
     "Keep or remove parts of documents, level by level: $$KEEP, $$PRUNE or $$DESCEND.", {}},
};

// Where the marks stand decides what a placeholder covers. In $sum they enclose the quotes and the
// $, so the whole argument can give way to the number 1: the range is (6, 16) in the text $sum:
// "$<field>". In $avg they enclose the name alone, giving (8, 15), and the quotes and $ stay. Rows
// that have keys here are also named in the object_accumulators list of guide.cpp, which decides
// whether keys_of looks at them.
constexpr Operator accumulators[] = {
    {"$sum", "total", R"($sum: «"$<field>"»)", "The total of an expression over the group; { $sum: 1 } counts the documents.", {}},
    {"$avg", "average", R"($avg: "$«<field>»")", "The average (non-numbers are ignored).", {}},
    {"$min", "smallest", R"($min: "$«<field>»")", "The smallest value in the group.", {}},
    {"$max", "largest", R"($max: "$«<field>»")", "The largest value in the group.", {}},
    {"$first", "first in the group", R"($first: "$«<field>»")", "The value from the group's first document; $sort before $group to choose which.", {}},
    {"$last", "last in the group", R"($last: "$«<field>»")", "The value from the group's last document; $sort before $group to choose which.", {}},
    {"$push", "all values as an array", R"($push: "$«<field>»")", "Every value in the group, as an array (duplicates included; use $addToSet for distinct).", {}},
    {"$addToSet", "distinct values as an array", R"($addToSet: "$«<field>»")", "The distinct values in the group, as an array (in no particular order).", {}},
    {"$count", "number of documents", "$count: {}", "How many documents are in the group (the same as { $sum: 1 }).", {}},
    {"$top", "top document by a sort", R"($top: { sortBy: { «<field>»: «-1» }, output: "$«<field>»" })", "The output of the first document in the group by sortBy.", top_keys},
    {"$bottom", "bottom document by a sort", R"($bottom: { sortBy: { «<field>»: «-1» }, output: "$«<field>»" })", "The output of the last document in the group by sortBy.", top_keys},
    {"$topN", "first n by a sort", R"($topN: { n: «3», sortBy: { «<field>»: «-1» }, output: "$«<field>»" })", "The outputs of the first n documents in the group by sortBy, as an array.", top_n_keys},
    {"$firstN", "first n values", R"($firstN: { input: "$«<field>»", n: «3» })", "The first n values in the group, as an array.", first_n_keys},
    {"$maxN", "largest n values", R"($maxN: { input: "$«<field>»", n: «3» })", "The n largest values in the group, as an array.", max_n_keys},
    {"$stdDevPop", "standard deviation", R"($stdDevPop: "$«<field>»")", "The population standard deviation.", {}},
    {"$stdDevSamp", "sample standard deviation", R"($stdDevSamp: "$«<field>»")", "The sample standard deviation.", {}},
    {"$median", "median", R"($median: { input: "$«<field>»", method: "approximate" })", "The median of a numeric expression.", median_keys},
    {"$percentile", "percentiles", R"($percentile: { input: "$«<field>»", p: [«0.5», «0.9»], method: "approximate" })", "Percentiles of a numeric expression, as an array (p between 0 and 1).", percentile_keys},
};

// Operators that stand inside a field's condition, as in { qty: { $gt: 5 } }; the field itself is
// not part of the snippet. No row has keys, so syntax() shows a worked example where one exists
// and the expanded snippet otherwise: $exists gives "{ $exists: true }". Several names, such as
// $eq, $in, $size and $type, are also in the expression list with other arguments, so a search has
// to be given the right list.
constexpr Operator field_query_ops[] = {
    {"$eq", "equal to", "$eq: «<value>»", "Equal to a value (the same as field: value).", {}},
    {"$ne", "not equal to", "$ne: «<value>»", "Not equal; also matches documents without the field.", {}},
    {"$gt", "greater than", "$gt: «<value>»", "Greater than a value.", {}},
    {"$gte", "greater than or equal", "$gte: «<value>»", "Greater than or equal to a value.", {}},
    {"$lt", "less than", "$lt: «<value>»", "Less than a value.", {}},
    {"$lte", "less than or equal", "$lte: «<value>»", "Less than or equal to a value.", {}},
    {"$in", "one of", "$in: [«<value>», «<value>»]", "Equal to any value in the array.", {}},
    {"$nin", "none of", "$nin: [«<value>», «<value>»]", "Equal to none of the values (or missing).", {}},
    {"$exists", "has the field", "$exists: «true»", "true: the document has the field (even if null); false: it doesn't.", {}},
    {"$type", "of a BSON type", R"($type: "«string»")", R"(The value is of a type: "string", "int", "date", "objectId" …)", {}},
    {"$regex", "matches a pattern", R"($regex: "«<pattern>»")", "The string matches a regular expression; anchored patterns (/^A/) can use an index.", {}},
    {"$options", "regex flags", R"($options: "«i»")", "Flags for $regex: i, m, x, s.", {}},
    {"$not", "negate an operator", "$not: { «$gt»: «<value>» }", "Doesn't match the operator expression: { $not: { $gt: 5 } }.", {}},
    {"$size", "array length", "$size: «<length>»", "The array has exactly this many elements.", {}},
    {"$all", "array has all", "$all: [«<value>», «<value>»]", "The array contains every one of the values.", {}},
    {"$elemMatch", "an element matches", "$elemMatch: { «<field>»: «<value>» }", "Some single element of the array matches all these conditions together.", {}},
    {"$mod", "remainder", "$mod: [«<divisor>», «0»]", "[divisor, remainder].", {}},
};

// These stand where a field name would, at the top of a filter or of one of its branches. $and and
// $or have worked examples that cover their expression forms too; $nor has none, so its line comes
// from the snippet. The elements of the three arrays are whole filters, so each has braces of its
// own, and a document matches $nor only if it fails all of them.
constexpr Operator query_ops[] = {
    {"$and", "all of these", "$and: [{ «<field>»: «<value>» }, { «<field>»: «<value>» }]", "Every condition must match.", {}},
    {"$or", "any of these", "$or: [{ «<field>»: «<value>» }, { «<field>»: «<value>» }]", "At least one condition must match.", {}},
    {"$nor", "none of these", "$nor: [{ «<field>»: «<value>» }, { «<field>»: «<value>» }]", "No condition may match.", {}},
    {"$expr", "an aggregation expression", R"($expr: { «$gt»: ["$«<field>»", "$«<field>»"] })",
     R"(Compare fields of the same document, or use expressions: { $gt: ["$spent", "$budget"] }.)", {}},
    {"$text", "text search", R"($text: { $search: "«<words>»" })", "Search a text index.", {}},
    {"$jsonSchema", "a schema", R"($jsonSchema: { required: [«"<field>"»], properties: { «<field>»: { bsonType: "«string»" } } })", "Documents valid against a JSON schema.", {}},
    {"$comment", "a note", R"($comment: "«<note>»")", "A note shown in logs and the profiler.", {}},
};

// Each operator takes a document of fields, even where a namesake elsewhere takes something else:
// the $unset stage lists names in an array, and the $min accumulator takes one expression. In
// $rename the quotes are outside the marks, so a dotted name typed over the placeholder is still a
// valid key. $pop counts from the ends: on [1, 2, 3], 1 leaves [1, 2] and -1 leaves [2, 3].
constexpr Operator update_ops[] = {
    {"$set", "set fields", "$set: { «<field>»: «<value>» }", R"(Set fields to values; "a.b" sets inside a sub-document.)", {}},
    {"$unset", "remove fields", R"($unset: { «<field>»: "" })", "Remove fields (the values don't matter).", {}},
    {"$inc", "add to numbers", "$inc: { «<field>»: «1» }", "Add to numbers (negative to subtract).", {}},
    {"$mul", "multiply numbers", "$mul: { «<field>»: «2» }", "Multiply numbers.", {}},
    {"$min", "keep the smaller", "$min: { «<field>»: «<value>» }", "Set only if the new value is smaller.", {}},
    {"$max", "keep the larger", "$max: { «<field>»: «<value>» }", "Set only if the new value is larger.", {}},
    {"$rename", "rename fields", R"($rename: { "«<old name>»": "«<new name>»" })", R"(Rename fields: { old: "new" }.)", {}},
    {"$setOnInsert", "set when upserting", "$setOnInsert: { «<field>»: «<value>» }", "Set only when an upsert inserts a new document.", {}},
    {"$currentDate", "set to now", "$currentDate: { «<field>»: «true» }", "Set fields to the current date.", {}},
    {"$push", "append to an array", "$push: { «<array field>»: «<value>» }", "Append; { $each: [...] } appends several.", {}},
    {"$addToSet", "append if missing", "$addToSet: { «<array field>»: «<value>» }", "Append values the array doesn't already have.", {}},
    {"$pull", "remove matching elements", "$pull: { «<array field>»: «<value or condition>» }", "Remove elements that match.", {}},
    {"$pullAll", "remove these values", "$pullAll: { «<array field>»: [«<value>»] }", "Remove all of these values.", {}},
    {"$pop", "remove first or last", "$pop: { «<array field>»: «1» }", "Remove the last (1) or first (-1) element.", {}},
};

// keys_of searches this list last, after the stages and the object-form accumulators. $sum, $avg,
// $min and $max are here as well as among the accumulators because outside $group they work on
// several values of one document. Texts with many quotes are raw literals, where a backslash
// stands for itself: the regex example holds \. as typed, which an ordinary literal would have to
// write with two backslashes. The first )" ends such a literal, so a text can't contain that pair.
constexpr Operator expression_ops[] = {
    {"$add", "a + b + …", R"($add: [«"$<field>"», «<value>»])", "Add numbers, or milliseconds to a date.", {}},
    {"$subtract", "a - b", R"($subtract: [«"$<field>"», «<value>»])", "Subtract the second value from the first; two dates give the milliseconds between them.", {}},
    {"$multiply", "a × b × …", R"($multiply: [«"$<field>"», «<value>»])", R"(Multiply numbers: ["$price", "$qty"].)", {}},
    {"$divide", "a ÷ b", R"($divide: [«"$<field>"», «<value>»])", R"(Divide the first number by the second: ["$total", "$count"].)", {}},
    {"$mod", "remainder", R"($mod: [«"$<field>"», «<divisor>»])", "The remainder of dividing the first number by the second.", {}},
    {"$round", "round a number", R"($round: [«"$<field>"», «2»])", "Round to a number of decimal places (0 when left out): [\"$price\", 2].", {}},
    {"$abs", "absolute value", R"($abs: «"$<field>"»)", "The number without its sign.", {}},
    {"$concat", "join strings", R"($concat: [«"$<field>"», «" "», «"$<field>"»])", R"(Join strings: ["$first", " ", "$last"]. Null if any part is null; wrap parts in $ifNull.)", {}},
    {"$substrCP", "part of a string", R"($substrCP: [«"$<field>"», «0», «3»])", R"(Characters from a start index, for a count: ["$name", 0, 3] gives the first three.)", {}},
    {"$toUpper", "upper case", R"($toUpper: «"$<field>"»)", "The string in capital letters.", {}},
    {"$toLower", "lower case", R"($toLower: «"$<field>"»)", "The string in small letters.", {}},
    {"$trim", "strip white space", R"($trim: { input: "$«<field>»" })", "Remove white space (or the characters given as chars) from both ends of a string.", trim_keys},
    {"$split", "cut a string", R"($split: [«"$<field>"», «","»])", R"(Cut a string at a separator into an array of strings: ["$tags", ","].)", {}},
    {"$strLenCP", "string length", R"($strLenCP: «"$<field>"»)", "The number of characters in a string.", {}},
    {"$regexMatch", "matches a pattern", R"($regexMatch: { input: "$«<field>»", regex: "«<pattern>»" })", R"(true when the string matches a regular expression: { input: "$email", regex: "@example\.com$", options: "i" }.)", regex_match_keys},
    {"$replaceAll", "replace text", R"($replaceAll: { input: "$«<field>»", find: "«<text>»", replacement: "«<text>»" })", "Replace every occurrence of a text in a string.", replace_all_keys},
    {"$cond", "if / then / else", "$cond: { if: «<condition>», then: «<value>», else: «<value>» }", R"(Choose a value: { if: { $gte: ["$qty", 100] }, then: "bulk", else: "retail" }.)", cond_keys},
    {"$ifNull", "fallback for null", R"($ifNull: ["$«<field>»", «<fallback>»])", R"(The first value that isn't null or missing: ["$nickname", "$name", "anonymous"].)", {}},
    {"$switch", "several cases", "$switch: { branches: [{ case: «<condition>», then: «<value>» }], default: «<value>» }", "The then of the first case that's true, else default.", switch_keys},
    {"$eq", "equal", R"($eq: [«"$<field>"», «<value>»])", R"(true when the two values are equal: ["$status", "open"].)", {}},
    {"$ne", "not equal", R"($ne: [«"$<field>"», «<value>»])", R"(true when the two values differ: ["$status", "closed"].)", {}},
    {"$gt", "greater than", R"($gt: [«"$<field>"», «<value>»])", R"(true when the first value is greater than the second: ["$qty", 100].)", {}},
    {"$gte", "greater than or equal", R"($gte: [«"$<field>"», «<value>»])", R"(true when the first value is greater than or equal to the second: ["$qty", 100].)", {}},
    {"$lt", "less than", R"($lt: [«"$<field>"», «<value>»])", R"(true when the first value is less than the second: ["$spent", "$budget"].)", {}},
    {"$lte", "less than or equal", R"($lte: [«"$<field>"», «<value>»])", R"(true when the first value is less than or equal to the second: ["$qty", 0].)", {}},
    {"$and", "all true", "$and: [«<condition>», «<condition>»]", R"(true when every expression is true: [{ $gt: ["$qty", 0] }, { $lt: ["$qty", 100] }].)", {}},
    {"$or", "any true", "$or: [«<condition>», «<condition>»]", R"(true when at least one expression is true: [{ $eq: ["$a", 1] }, { $eq: ["$b", 1] }].)", {}},
    {"$not", "negate", "$not: [«<condition>»]", R"(true when the expression is false: [{ $gt: ["$qty", 0] }].)", {}},
    {"$in", "value in array", R"($in: [«"$<field>"», [«<value>»]])", R"(true when the value is in the array: ["$status", ["open", "pending"]].)", {}},
    {"$size", "array length", R"($size: «"$<array field>"»)", "The number of elements of an array.", {}},
    {"$arrayElemAt", "element at an index", R"($arrayElemAt: [«"$<array field>"», «0»])", R"(The element at an index; negative indexes count from the end: ["$items", -1] is the last.)", {}},
    {"$filter", "elements that match", R"($filter: { input: "$«<array field>»", as: "«item»", cond: «<condition using $$item>» })",
     R"(The array's elements for which cond is true; refer to each as "$$item" (the as name, default $$this).)", filter_keys},
    {"$map", "transform each element", R"($map: { input: "$«<array field>»", as: "«item»", in: «<expression using $$item>» })",
     R"(A new array with in applied to each element ("$$item", the as name, default $$this).)", map_keys},
    {"$reduce", "fold an array", R"($reduce: { input: "$«<array field>»", initialValue: «0», in: { $add: ["$$value", "$$this"] } })",
     "Combine an array's elements into one value: $$value is the result so far, $$this the element.", reduce_keys},
    {"$slice", "part of an array", R"($slice: [«"$<array field>"», «3»])", R"(The first n elements (negative n: the last n), or [array, position, n]: ["$items", 3].)", {}},
    {"$concatArrays", "join arrays", R"($concatArrays: [«"$<array field>"», «"$<array field>"»])", R"(One array of the elements of several arrays, in order: ["$a", "$b"].)", {}},
    {"$sortArray", "sort an array", R"($sortArray: { input: "$«<array field>»", sortBy: «1» })", "The array sorted: sortBy 1 or -1 for plain values, { field: 1 } for documents.", sort_array_keys},
    {"$dateToString", "format a date", R"($dateToString: { format: "«%Y-%m-%d»", date: "$«<date field>»" })", "A date as text: %Y year, %m month, %d day, %H hour, %M minute, %S second.", date_to_string_keys},
    {"$dateFromString", "read a date", R"($dateFromString: { dateString: "$«<field>»" })", R"(A date from text, optionally in a format: { dateString: "$day", format: "%d/%m/%Y" }.)", date_from_string_keys},
    {"$dateTrunc", "start of a period", R"($dateTrunc: { date: "$«<date field>»", unit: "«day»" })", "A date cut down to its day, week, month … (for grouping by period).", date_trunc_keys},
    {"$dateAdd", "add to a date", R"($dateAdd: { startDate: "$«<date field>»", unit: "«day»", amount: «1» })", R"(A date moved by an amount of units: { startDate: "$ordered", unit: "day", amount: 3 }.)", date_add_keys},
    {"$dateDiff", "time between dates", R"($dateDiff: { startDate: "$«<date field>»", endDate: "$«<date field>»", unit: "«day»" })", "How many unit boundaries lie between two dates (days between order and delivery).", date_diff_keys},
    {"$year", "year of a date", R"($year: "$«<date field>»")", "The year of a date, such as 2024.", {}},
    {"$month", "month of a date", R"($month: "$«<date field>»")", "The month of a date, 1 to 12.", {}},
    {"$dayOfMonth", "day of the month", R"($dayOfMonth: "$«<date field>»")", "The day of the month of a date, 1 to 31.", {}},
    {"$dayOfWeek", "day of the week", R"($dayOfWeek: "$«<date field>»")", "The day of the week of a date, 1 (Sunday) to 7 (Saturday).", {}},
    {"$toString", "to a string", R"($toString: «"$<field>"»)", "The value as a string.", {}},
    {"$toInt", "to an integer", R"($toInt: «"$<field>"»)", "The value as a 32-bit integer (doubles are truncated).", {}},
    {"$toDouble", "to a double", R"($toDouble: «"$<field>"»)", "The value as a double.", {}},
    {"$toDecimal", "to a decimal", R"($toDecimal: «"$<field>"»)", "The value as a 128-bit decimal, for exact amounts.", {}},
    {"$toDate", "to a date", R"($toDate: «"$<field>"»)", "The value as a date: from text, milliseconds or an ObjectId.", {}},
    {"$toObjectId", "to an ObjectId", R"($toObjectId: «"$<field>"»)", "Text of 24 hexadecimal digits as an ObjectId.", {}},
    {"$convert", "convert with fallback", R"($convert: { input: "$«<field>»", to: "«int»", onError: «null» })", "Convert to another type, with a value for when it can't be.", convert_keys},
    {"$type", "BSON type name", R"($type: «"$<field>"»)", R"(The name of the value's BSON type: "string", "int", "missing" …)", {}},
    {"$literal", "a value as is", "$literal: «<value>»", R"(The value without evaluating it: { $literal: "$1" } is the text "$1", not a field.)", {}},
    {"$mergeObjects", "combine documents", R"($mergeObjects: [«"$$ROOT"», «"$<field>"»])", R"(One document from several; later fields win: ["$$ROOT", "$extra"].)", {}},
    {"$objectToArray", "document to pairs", R"($objectToArray: «"$<field>"»)", "A document as an array of { k, v } pairs.", {}},
    {"$arrayToObject", "pairs to document", R"($arrayToObject: «"$<array field>"»)", "A document from an array of { k, v } pairs or [key, value] arrays.", {}},
    {"$getField", "a field by name", R"($getField: { field: "«<field>»", input: «"$$ROOT"» })", "The value of a field whose name holds dots or starts with $, or of a computed name.", get_field_keys},
    {"$let", "local variables", "$let: { vars: { «<name>»: «<expression>» }, in: «<expression using $$name>» }", R"(Name values for use in an expression as "$$name".)", let_keys},
    {"$sum", "total", R"($sum: [«"$<field>"», «"$<field>"»])", "The total of an array, or of several values.", {}},
    {"$avg", "average", R"($avg: [«"$<field>"», «"$<field>"»])", "The average of an array, or of several values.", {}},
    {"$min", "smallest", R"($min: [«"$<field>"», «"$<field>"»])", "The smallest of an array, or of several values.", {}},
    {"$max", "largest", R"($max: [«"$<field>"», «"$<field>"»])", "The largest of an array, or of several values.", {}},
};

// ---- worked syntax examples ----

constexpr std::string_view lookup_ex[] = {
    "{ $lookup: {\n    from: <collection>,\n    localField: <field in these documents>,\n    foreignField: <field in the other collection>,\n    as: <new array field>\n} }",
    "{ $lookup: {\n    from: <collection>,\n    let: { <var>: <expression>, … },\n    pipeline: [ <stage>, … ],   // use \"$$<var>\" inside\n    as: <new array field>\n} }",
};
// The worked examples are ordinary literals, not raw ones, so that \n is a line break; that is why
// their quotes are escaped. The four-space indent matches the lines syntax() builds from keys, so
// both kinds look alike. The short form comes first, then the object form with its optional keys.
constexpr std::string_view unwind_ex[] = {
    "{ $unwind: \"$<array field>\" }",
    "{ $unwind: {\n    path: \"$<array field>\",\n    includeArrayIndex: \"<new field>\",\n    preserveNullAndEmptyArrays: <true | false>\n} }",
};
// One array element is one example, however many lines it has: this is a single entry of five
// lines. The // note after _id is part of the text shown to the user.
constexpr std::string_view group_ex[] = {
    "{ $group: {\n    _id: <expression>,   // \"$field\", { a: \"$a\", … } or null\n    <field>: { <accumulator>: <expression> },\n    …\n} }",
};
// Placeholders in the worked examples use angle brackets only. syntax() copies these texts as they
// are, without expand(), so a « or » written here would be shown to the user.
constexpr std::string_view project_ex[] = {"{ $project: { <field>: 1, <field>: 0, <field>: <expression>, … } }"};
// $addFields is a stage only, so one line is enough; its twin $set has an array of its own because
// it is also an update operator.
constexpr std::string_view add_fields_ex[] = {"{ $addFields: { <field>: <expression>, … } }"};
// examples() gets a name and not a list, so it can't tell the $set stage from the $set update
// operator. Both forms are given, and the trailing notes say which is which; the same is done for
// the other names with two uses below.
constexpr std::string_view set_ex[] = {
    "{ $set: { <field>: <expression>, … } }   // stage",
    "{ $set: { <field>: <value>, … } }   // update",
};
// The bar stands for a choice and isn't typed: a field takes 1 or -1. Fields count in the order
// written, so { a: 1, b: -1 } uses b only between documents with equal a.
constexpr std::string_view sort_ex[] = {"{ $sort: { <field>: 1 | -1, … } }"};
constexpr std::string_view match_ex[] = {"{ $match: { <field>: <value or condition>, … } }"};
constexpr std::string_view count_ex[] = {"{ $count: \"<new field>\" }"};
// Each name becomes an array field of the single output document, and its stages all start from
// the same input: the result of one sub-pipeline doesn't feed the next.
constexpr std::string_view facet_ex[] = {"{ $facet: {\n    <name>: [ <stage>, … ],\n    …\n} }"};
// The object form and the array form of the same operator. The array form needs all three parts,
// as position alone tells them apart.
constexpr std::string_view cond_ex[] = {
    "{ $cond: { if: <boolean expression>, then: <expression>, else: <expression> } }",
    "{ $cond: [ <boolean expression>, <then>, <else> ] }",
};
// The three uses differ by place and argument: over a group with amounts 10, 20 and 30, the first
// gives 60 and the second 3, while the third adds values within one document. Spaces pad the texts
// so that the notes line up in a fixed-width font; the … counts as one column there, though it is
// several bytes in UTF-8.
constexpr std::string_view sum_ex[] = {
    "{ $sum: <expression> }             // in $group: total over the group",
    "{ $sum: 1 }                        // in $group: count the documents",
    "{ $sum: [ <expression>, … ] }      // elsewhere: add values",
};
// Indented by eight spaces inside branches, so that the nesting shows that case and then belong to
// each branch while default stands beside the array.
constexpr std::string_view switch_ex[] = {
    "{ $switch: {\n    branches: [\n        { case: <boolean expression>, then: <expression> },\n        …\n    ],\n    default: <expression>\n} }",
};
// Has the limit key that the snippet leaves out. The name is a plain string after as and takes
// "$$" only where it is used.
constexpr std::string_view filter_ex[] = {
    "{ $filter: { input: <array>, as: \"<name>\", cond: <expression using \"$$<name>\">, limit: <n> } }",
};
constexpr std::string_view map_ex[] = {"{ $map: { input: <array>, as: \"<name>\", in: <expression using \"$$<name>\"> } }"};
// Names $$value and $$this literally, without angle brackets, because they are fixed names and not
// something to fill in.
constexpr std::string_view reduce_ex[] = {
    "{ $reduce: { input: <array>, initialValue: <value>, in: <expression using \"$$value\" and \"$$this\"> } }",
};
// The two forms place the value differently: in a query the field is outside and the array holds
// the choices, while an expression takes the value first and the array second, as in { $in:
// ["$status", ["open", "pending"]] }.
constexpr std::string_view in_ex[] = {
    "{ <field>: { $in: [ <value>, … ] } }   // query",
    "{ $in: [ <expression>, <array> ] }   // expression",
};
// The pattern for all the comparison examples below: a query names the field outside and gives one
// operand, { qty: { $eq: 5 } }, while an expression gives both, { $eq: ["$qty", 5] }, and needs
// the $ to read the field. Without it, "qty" would be compared as plain text.
constexpr std::string_view eq_ex[] = {
    "{ <field>: { $eq: <value> } }   // query",
    "{ $eq: [ <expression>, <expression> ] }   // expression",
};
// In the expression form order matters: { $gt: ["$qty", 100] } asks whether qty is above 100, so
// 150 gives true and 100 gives false; swapping the two asks the opposite question.
constexpr std::string_view gt_ex[] = {
    "{ <field>: { $gt: <value> } }   // query",
    "{ $gt: [ <expression>, <expression> ] }   // expression",
};
// Differs from $gt only at equality: a qty of 100 passes $gte 100 but not $gt 100.
constexpr std::string_view gte_ex[] = {
    "{ <field>: { $gte: <value> } }   // query",
    "{ $gte: [ <expression>, <expression> ] }   // expression",
};
constexpr std::string_view lt_ex[] = {
    "{ <field>: { $lt: <value> } }   // query",
    "{ $lt: [ <expression>, <expression> ] }   // expression",
};
constexpr std::string_view lte_ex[] = {
    "{ <field>: { $lte: <value> } }   // query",
    "{ $lte: [ <expression>, <expression> ] }   // expression",
};
constexpr std::string_view ne_ex[] = {
    "{ <field>: { $ne: <value> } }   // query",
    "{ $ne: [ <expression>, <expression> ] }   // expression",
};
// The query form holds filters, each in its own braces; the expression form holds expressions,
// which may be a bare "$field" as well as a document. The same split applies to $or below.
constexpr std::string_view and_ex[] = {
    "{ $and: [ { <condition> }, … ] }   // query",
    "{ $and: [ <expression>, … ] }   // expression",
};
constexpr std::string_view or_ex[] = {
    "{ $or: [ { <condition> }, … ] }   // query",
    "{ $or: [ <expression>, … ] }   // expression",
};
// All the conditions must hold for one and the same element. With { a: 1, b: 1 }, the array [{ a:
// 1, b: 2 }, { a: 2, b: 1 }] doesn't match, though each condition is met by some element.
constexpr std::string_view elem_match_ex[] = {"{ <field>: { $elemMatch: { <condition>, … } } }"};
// $options means something only beside $regex, so it is shown here within the same document; in
// the literal form the flags follow the closing slash.
constexpr std::string_view regex_ex[] = {
    "{ <field>: { $regex: \"<pattern>\", $options: \"<flags>\" } }",
    "{ <field>: /<pattern>/<flags> }",
};
// The third line exists because $push adds its value as a single element: pushing [2, 3] onto [1]
// gives [1, [2, 3]], while $each with the same array gives [1, 2, 3].
constexpr std::string_view push_ex[] = {
    "{ $push: <expression> }   // in $group: every value of the group",
    "{ $push: { <array field>: <value> } }   // update: append one value",
    "{ $push: { <array field>: { $each: [ <value>, … ] } } }   // update: append several",
};
// Being present in the table below, this one line takes the place of the four-line form that
// syntax() would otherwise build from date_to_string_keys.
constexpr std::string_view date_to_string_ex[] = {
    "{ $dateToString: { format: \"<format>\", date: <date>, timezone: \"<zone>\", onNull: <value> } }",
};
// Here the choices themselves are part of the text, separated by bars, so this example has to
// follow any change to the values listed for whenMatched and whenNotMatched. The array form of
// whenMatched is a pipeline of stages.
constexpr std::string_view merge_ex[] = {
    "{ $merge: {\n    into: <collection>,\n    on: <field or [ <field>, … ]>,\n    whenMatched: \"replace\" | \"keepExisting\" | \"merge\" | \"fail\" | [ <stage>, … ],\n    whenNotMatched: \"insert\" | \"discard\" | \"fail\"\n} }",
};

// Ties an operator name to its example texts. The span views the array and holds no copy, which
// works because the arrays above last as long as the program; it also lets rows point to arrays of
// different lengths, such as one text for $sort and three for $push.
struct Examples {
    std::string_view name;
    std::span<const std::string_view> texts;
};

// A row here overrides the lines syntax() would build from the operator's keys or snippet, in
// whichever list the operator is. Without its row $sort would show "{ $sort: { <field>: 1 } }",
// expanded from the snippet. A new example needs both its array above and a row here, with the "$"
// in the name; for a repeated name the first row wins.
constexpr Examples syntax_table[] = {
    {"$lookup", lookup_ex}, {"$unwind", unwind_ex}, {"$group", group_ex}, {"$project", project_ex},
    {"$addFields", add_fields_ex}, {"$set", set_ex}, {"$sort", sort_ex}, {"$match", match_ex},
    {"$count", count_ex}, {"$facet", facet_ex}, {"$cond", cond_ex}, {"$sum", sum_ex},
    {"$switch", switch_ex}, {"$filter", filter_ex}, {"$map", map_ex}, {"$reduce", reduce_ex},
    {"$in", in_ex}, {"$eq", eq_ex}, {"$gt", gt_ex}, {"$gte", gte_ex},
    {"$lt", lt_ex}, {"$lte", lte_ex}, {"$ne", ne_ex}, {"$and", and_ex},
    {"$or", or_ex}, {"$elemMatch", elem_match_ex}, {"$regex", regex_ex}, {"$push", push_ex},
    {"$dateToString", date_to_string_ex}, {"$merge", merge_ex},
};

}  // namespace

// A const at namespace scope is normally private to its source file; the extern declarations in
// guide.h, included above, are what give these spans external linkage. They are built from
// constexpr arrays, so they are set before any run-time initialization and can be read from the
// constructors of other static objects.
const std::span<const Operator> EXPRESSION_OPS{expression_ops};
const std::span<const Operator> ACCUMULATORS{accumulators};
const std::span<const Operator> STAGES{stages};
const std::span<const Operator> FIELD_QUERY_OPS{field_query_ops};
const std::span<const Operator> QUERY_OPS{query_ops};
const std::span<const Operator> UPDATE_OPS{update_ops};

// Returns a view of the constant texts, so the caller may keep it. An empty span means that the
// operator has no worked example, and syntax() then goes on to the keys and the snippet.
std::span<const std::string_view> examples(std::string_view name) {
    // A plain scan with exact comparison: "$Sort" or "sort" finds nothing.
    for (const auto& e : syntax_table)
        if (e.name == name) return e.texts;
    return {};
}

}  // namespace mql::guide
