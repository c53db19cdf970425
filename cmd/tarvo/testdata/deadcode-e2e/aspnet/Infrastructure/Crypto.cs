using System;

namespace Conduit.Infrastructure
{
    public class MaxEncryptedLengthAttribute : Attribute
    {
        public MaxEncryptedLengthAttribute(int n) { }
    }

    // Really dead: nothing applies it.
    public class LegacyMarkerAttribute : Attribute
    {
    }

    public class KeySettings
    {
        private Inner Data { get; set; }

        [MaxEncryptedLength(10)]
        public string Key { get; set; }

        private class Inner
        {
        }
    }
}
