// The modes and reports whose subsystems this build does not carry yet.
// Every mode and report has its own file now; this one stays empty until
// the build stops listing it.
