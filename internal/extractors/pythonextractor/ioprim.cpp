// Library calls as I/O, pure or unknown.
#include "internal/extractors/pythonextractor/ioprim.h"

namespace tarvo::pythonextractor {
namespace {

// Libraries whose every call is pure: no I/O, nothing neutral, a closed list.
const char* const kIoPrimPure[] = {
    "re",      "logging", "structlog", "collections", "itertools", "functools",   "operator",
    "math",    "string",  "textwrap",  "datetime",    "enum",      "dataclasses", "typing",
    "hashlib", "base64",  "uuid",      "ast",         "jmespath",  "io.StringIO", "io.BytesIO",
};

// The space-separated words of a table row.
StringList ioPrimWords(std::string_view text) {
  // The length check drops empty words, so doubled or trailing spaces in a row do no harm.
  StringList out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Builds the table that pyLibraryCall searches by module prefix. In a closed library, what is not
// listed counts as pure; with open set, it counts as unknown. Neutral names are the exceptions of
// a closed library that should be unknown too.
std::map<std::string, pyLibrary, std::less<>> ioPrimBuildTable() {
  std::map<std::string, pyLibrary, std::less<>> t;
  // An empty entry matches none of the lists, so pyLibraryCall falls through to pure for
  // everything below that key.
  for (const char* key : kIoPrimPure) t.emplace(key, pyLibrary{});

  {
    pyLibrary& l = t["sqlalchemy"];
    // Words are matched against the last two segments of a call, so "Session.execute" also covers
    // sqlalchemy.orm.Session.execute. Adjacent literals are joined by the language: each line but
    // the last needs its trailing space, or two names fuse into one that matches nothing.
    l.io = ioPrimWords(
        "Session.execute Session.scalar Session.scalars Session.get Session.get_one Session.merge "
        "Session.flush Session.commit Session.rollback Session.refresh Session.bulk_save_objects "
        "Session.bulk_insert_mappings Session.bulk_update_mappings Session.connection "
        "AsyncSession.execute AsyncSession.scalar AsyncSession.scalars AsyncSession.get "
        "AsyncSession.get_one AsyncSession.merge AsyncSession.flush AsyncSession.commit "
        "AsyncSession.rollback AsyncSession.refresh AsyncSession.stream AsyncSession.stream_scalars "
        "scoped_session.execute scoped_session.scalar scoped_session.scalars scoped_session.get "
        "scoped_session.merge scoped_session.flush scoped_session.commit scoped_session.rollback "
        "scoped_session.refresh scoped_session.bulk_save_objects scoped_session.bulk_insert_mappings "
        "scoped_session.bulk_update_mappings Connection.execute Connection.scalar Connection.scalars "
        "Connection.exec_driver_sql Connection.commit Connection.rollback AsyncConnection.execute "
        "AsyncConnection.scalar AsyncConnection.scalars AsyncConnection.exec_driver_sql "
        "AsyncConnection.commit AsyncConnection.rollback AsyncConnection.stream Engine.connect "
        "Engine.begin Engine.execute AsyncEngine.connect AsyncEngine.begin Query.all Query.first "
        "Query.one Query.one_or_none Query.scalar Query.count Query.get Query.delete Query.update "
        "Inspector.* MetaData.reflect MetaData.create_all MetaData.drop_all Table.create Table.drop");
    // Building a query is neither I/O nor counted as pure; without this entry the closed library
    // would make it pure.
    l.neutral = ioPrimWords("Session.query scoped_session.query");
  }
  {
    pyLibrary& l = t["requests"];
    l.io = ioPrimWords(
        "get post put patch delete head options request Session.get Session.post Session.put "
        "Session.patch Session.delete Session.head Session.options Session.request Session.send");
  }
  {
    pyLibrary& l = t["httpx"];
    l.io = ioPrimWords(
        "get post put patch delete head options request stream Client.get Client.post Client.put "
        "Client.patch Client.delete Client.head Client.options Client.request Client.send Client.stream "
        "AsyncClient.get AsyncClient.post AsyncClient.put AsyncClient.patch AsyncClient.delete "
        "AsyncClient.head AsyncClient.options AsyncClient.request AsyncClient.send AsyncClient.stream");
  }
  {
    pyLibrary& l = t["aiohttp"];
    l.io = ioPrimWords(
        "request ClientSession.get ClientSession.post ClientSession.put ClientSession.patch "
        "ClientSession.delete ClientSession.head ClientSession.options ClientSession.request "
        "ClientSession.ws_connect");
  }
  {
    pyLibrary& l = t["urllib"];
    // Bare names are enough for functions in submodules: urllib.request.urlopen is also tried as
    // "urlopen".
    l.io = ioPrimWords("urlopen urlretrieve");
  }
  {
    pyLibrary& l = t["subprocess"];
    l.io = ioPrimWords("run call check_call check_output getoutput getstatusoutput Popen Popen.communicate Popen.wait");
  }
  {
    pyLibrary& l = t["os"];
    // The "path." words serve os.path calls: os.path.exists is I/O, while os.path.join is not
    // listed and so comes out as pure.
    l.io = ioPrimWords(
        "open read write fsync remove unlink rename replace mkdir makedirs rmdir removedirs listdir "
        "scandir walk stat lstat chmod chown symlink link readlink truncate utime system popen "
        "path.exists path.lexists path.isfile path.isdir path.islink path.getsize path.getmtime "
        "path.getatime path.getctime path.samefile");
  }
  {
    pyLibrary& l = t["shutil"];
    l.io = ioPrimWords(
        "copy copy2 copyfile copyfileobj copymode copystat copytree rmtree move disk_usage chown "
        "make_archive unpack_archive");
  }
  {
    pyLibrary& l = t["pathlib"];
    l.io = ioPrimWords(
        "Path.exists Path.is_file Path.is_dir Path.is_symlink Path.stat Path.lstat Path.read_text "
        "Path.read_bytes Path.write_text Path.write_bytes Path.open Path.mkdir Path.rmdir Path.unlink "
        "Path.rename Path.replace Path.touch Path.iterdir Path.glob Path.rglob Path.walk Path.chmod "
        "Path.symlink_to Path.hardlink_to Path.samefile");
  }
  {
    pyLibrary& l = t["smtplib"];
    // "SMTP.*" covers each method called on the class, such as smtplib.SMTP.sendmail. The
    // constructor call smtplib.SMTP has a single segment after the library and does not match it.
    l.io = ioPrimWords("SMTP.* SMTP_SSL.* LMTP.*");
  }
  {
    pyLibrary& l = t["asyncio"];
    l.io = ioPrimWords(
        "open_connection open_unix_connection start_server start_unix_server create_subprocess_exec "
        "create_subprocess_shell");
    // These run or wait for other work, so the call itself says nothing about I/O. They are listed
    // because the rest of this closed library counts as pure.
    l.neutral = ioPrimWords(
        "run gather wait wait_for as_completed shield to_thread create_task ensure_future timeout "
        "run_coroutine_threadsafe AbstractEventLoop.run_in_executor AbstractEventLoop.run_until_complete "
        "TaskGroup.create_task");
  }
  {
    pyLibrary& l = t["pandas"];
    l.io = ioPrimWords(
        "read_csv read_sql read_sql_query read_sql_table read_parquet read_json read_excel read_pickle "
        "read_feather read_orc read_gbq read_html read_xml DataFrame.to_sql DataFrame.to_csv "
        "DataFrame.to_parquet DataFrame.to_excel DataFrame.to_pickle DataFrame.to_feather "
        "DataFrame.to_gbq");
  }
  {
    pyLibrary& l = t["numpy"];
    l.io = ioPrimWords("load save savez savez_compressed loadtxt savetxt genfromtxt fromfile");
  }
  {
    pyLibrary& l = t["alembic"];
    l.io = ioPrimWords(
        "execute bulk_insert add_column drop_column alter_column create_table drop_table rename_table "
        "create_index drop_index create_foreign_key create_unique_constraint create_check_constraint "
        "create_primary_key drop_constraint");
    // Operations that are not listed here come out as unknown instead of pure.
    l.open = true;
  }
  {
    // A dotted key works because pyLibraryCall tries each prefix that ends at a dot:
    // google.cloud.storage.Blob.exists is found here and leaves the member "storage.Blob.exists".
    pyLibrary& l = t["google.cloud"];
    l.io = ioPrimWords(
        "Blob.upload_from_filename Blob.upload_from_file Blob.upload_from_string "
        "Blob.download_to_filename Blob.download_to_file Blob.download_as_bytes Blob.download_as_string "
        "Blob.download_as_text Blob.exists Blob.delete Blob.reload Blob.patch Blob.update Blob.rewrite "
        "Blob.compose Blob.make_public Blob.open Bucket.list_blobs Bucket.get_blob Bucket.delete_blob "
        "Bucket.delete_blobs Bucket.copy_blob Bucket.rename_blob Bucket.exists Bucket.reload "
        "Bucket.create Bucket.delete Bucket.patch Bucket.update Transaction.execute_update "
        "Transaction.execute_sql Transaction.batch_update Transaction.commit Transaction.rollback");
    l.open = true;
    // Covers classes whose name ends in Client without listing their methods: a call such as
    // PublisherClient.publish is I/O, unless a helper pattern below matches the method.
    l.clients = ioPrimWords("Client");
    // Methods of client classes that are not to count as requests. With open set they end as
    // unknown, not as pure.
    l.helpers = ioPrimWords(
        "*_path parse_* from_* common_* get_transport_class bucket batch close dataset table topic_path "
        "subscription_path");
  }
  {
    pyLibrary& l = t["kubernetes"];
    l.open = true;
    // There is neither an I/O list nor a helper list, so any method without a leading underscore
    // on a class ending in Api is I/O, for instance CoreV1Api.list_node; the rest is unknown.
    l.clients = ioPrimWords("Api");
  }
  {
    pyLibrary& l = t["kubernetes_asyncio"];
    l.open = true;
    l.clients = ioPrimWords("Api");
  }
  {
    pyLibrary& l = t["paramiko"];
    l.io = ioPrimWords("SSHClient.connect SSHClient.exec_command SSHClient.open_sftp SSHClient.invoke_shell");
    l.open = true;
    // The suffix does not cover SSHClient, whose I/O methods are therefore listed one by one
    // above.
    l.clients = ioPrimWords("SFTPClient");
    l.helpers = ioPrimWords("getcwd get_channel from_transport");
  }
  {
    pyLibrary& l = t["asyncssh"];
    l.io = ioPrimWords(
        "connect SSHClientConnection.run SSHClientConnection.create_process "
        "SSHClientConnection.start_sftp_client SSHClientConnection.open_session");
    l.open = true;
    l.clients = ioPrimWords("SFTPClient");
    l.helpers = ioPrimWords("getcwd encode decode compose_path");
  }
  {
    pyLibrary& l = t["botocore"];
    l.io = ioPrimWords("Waiter.wait");
    // With no client suffixes given, the listed name is the only I/O here and everything else is
    // unknown.
    l.open = true;
  }
  return t;
}

// The parts of a dotted member path, empty parts kept.
std::vector<std::string_view> ioPrimSplit(std::string_view s) {
  // The result has at least one part, even for empty text, which pyMemberNames relies on when it
  // reads parts[0]. "a..b" gives "a", "" and "b".
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One star is understood, at either end and with the front tested first: "*_path" matches
// "topic_path" and "from_*" matches "from_pem". A pattern without a star has to be equal.
bool ioPrimHelperMatches(std::string_view pattern, std::string_view method) {
  if (!pattern.empty() && pattern.front() == '*') return method.ends_with(pattern.substr(1));
  if (!pattern.empty() && pattern.back() == '*') return method.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == method;
}

// No wildcard is expanded here. "SMTP.*" matches because pyMemberNames produces that very text for
// a call on SMTP.
bool ioPrimAnyEqual(const StringList& patterns, const StringList& names) {
  for (const std::string& p : patterns) {
    for (const std::string& n : names) {
      if (p == n) return true;
    }
  }
  return false;
}

}  // namespace

const std::map<std::string, pyLibrary, std::less<>>& pyIOLibraries() {
  // Built on the first call and shared from then on, so entries and references to them stay valid
  // between calls.
  static const std::map<std::string, pyLibrary, std::less<>> libs = ioPrimBuildTable();
  return libs;
}

// Decides by naming convention for classes too numerous to list. Takes the member path without the
// library key and looks only at its last two segments, class and method.
bool pyLibrary::isClientRequest(std::string_view member) const {
  if (clients.empty()) return false;
  std::vector<std::string_view> parts = ioPrimSplit(member);
  if (parts.size() < 2) return false;
  std::string_view cls = parts[parts.size() - 2];
  std::string_view method = parts.back();
  // The segment before the method must look like a class, and methods with a leading underscore
  // are left out.
  if (!pyCapitalized(cls) || method.starts_with('_')) return false;
  for (const std::string& suffix : clients) {
    if (!cls.ends_with(suffix)) continue;
    // A helper match settles the answer as no; further suffixes are not tried.
    for (const std::string& h : helpers) {
      if (ioPrimHelperMatches(h, method)) return false;
    }
    return true;
  }
  return false;
}

// Gives the spellings under which a member may be listed. "orm.Session.execute" gives
// "Session.execute" and "Session.*"; "request.urlopen" gives "request.urlopen" and "urlopen"; a
// single segment gives only itself.
StringList pyMemberNames(std::string_view member) {
  std::vector<std::string_view> parts = ioPrimSplit(member);
  if (parts.size() == 1) return {std::string(parts[0])};
  std::string_view x = parts[parts.size() - 2];
  std::string_view l = parts.back();
  StringList names;
  names.push_back(std::string(x) + "." + std::string(l));
  if (pyCapitalized(x)) {
    names.push_back(std::string(x) + ".*");
  } else {
    // Only behind a module-like segment does the bare name count. Added for classes as well, it
    // would let a method such as Foo.get match the plain function "get".
    names.emplace_back(l);
  }
  return names;
}

// Classifies a qualified name by the longest library key that is a prefix of it. For
// io.StringIO.write the key "io.StringIO" matches and the call is pure; io.open finds no key at
// "io" and is unknown.
pyCallKind pyLibraryCall(std::string_view name) {
  const auto& libs = pyIOLibraries();
  size_t cut = name.rfind('.');
  // A name without a dot has no library part, so a plain "open" is unknown without any lookup.
  while (cut != std::string_view::npos) {
    auto it = libs.find(name.substr(0, cut));
    if (it != libs.end()) {
      const pyLibrary& lib = it->second;
      std::string_view member = name.substr(cut + 1);
      StringList names = pyMemberNames(member);
      // The order of the tests matters: I/O lists and client classes come before the open flag, so
      // an open library can still report I/O, and pure remains only for a closed library after the
      // neutral names.
      if (ioPrimAnyEqual(lib.io, names)) return pyCallKind::pyCallIO;
      if (lib.isClientRequest(member)) return pyCallKind::pyCallIO;
      if (lib.open) return pyCallKind::pyCallUnknown;
      if (ioPrimAnyEqual(lib.neutral, names)) return pyCallKind::pyCallUnknown;
      return pyCallKind::pyCallPure;
    }
    // With a dot at position 0, cut - 1 would wrap around to npos, rfind would start from the end
    // again and the loop would not finish.
    if (cut == 0) break;
    cut = name.rfind('.', cut - 1);
  }
  return pyCallKind::pyCallUnknown;
}

// The sets hold each name once, however often it is called. Unknown calls leave no trace, so a
// fact without marks does not prove that its code does no I/O.
void pyLibraryCalls::note(std::string_view name, bool countPure) {
  switch (pyLibraryCall(name)) {
    case pyCallKind::pyCallIO:
      ioCalls.emplace(name);
      break;
    case pyCallKind::pyCallPure:
      if (countPure) pureCalls.emplace(name);
      break;
    case pyCallKind::pyCallUnknown:
      break;
  }
}

void pyLibraryCalls::mark(facts::Fact& fact) const {
  // std::less<> orders the sets by bytes, so the lists come out sorted.
  if (!ioCalls.empty()) {
    // The flag is written together with the list, so "io_direct" is present only beside a filled
    // "io_calls"; neither is written as false or empty.
    fact.SetProp("io_direct", true);
    fact.SetProp("io_calls", base::StringList(ioCalls.begin(), ioCalls.end()));
  }
  if (!pureCalls.empty()) fact.SetProp("pure_calls", base::StringList(pureCalls.begin(), pureCalls.end()));
}

}  // namespace tarvo::pythonextractor
