object Conventions {
    const val GROUP = "com.acme"
    const val JAVA_VERSION = 17
}
