using System;
using System.Runtime.CompilerServices;

namespace Shop
{
    // A module initializer that the runtime runs. Really dead:
    // StaleCsvFormat.
    public static class Startup
    {
        [ModuleInitializer]
        internal static void Init() { }

        [Obsolete("gone")]
        public static string StaleCsvFormat() => "";
    }
}
