using System;

namespace Shop
{
    // Core interfaces and the root object's members. Really dead:
    // StaleVersionLabel.
    public sealed class Version : IComparable<Version>, IDisposable
    {
        private readonly int number;

        public Version(int number) { this.number = number; }

        public int CompareTo(Version other) => number - other.number;

        public void Dispose() { }

        public override string ToString() => number.ToString();

        ~Version() { }

        public string StaleVersionLabel() => "v";
    }
}
