namespace N
{
    public sealed class Comparer
    {
        private bool ignoreCase;

#if NET
        public IList<Adapter> Adapters
#else
        public IList Adapters
#endif
        {
            get { return adapters; }
        }

        public bool AreEqual(object x, object y)
        {
            return x == y;
        }

        class Detector
        {
#if NET
            class Pair : IEquatable<Pair>
#else
            class Pair
#endif
            {
                public Pair(object first) {}
            }
        }
    }
}
