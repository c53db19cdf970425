using System.Collections.Generic;

namespace Shop.Core
{
    public record Order(string Id, decimal Total)
    {
        public List<Line> Lines { get; } = new();

        public class Line
        {
            public string Sku { get; set; } = "";

            public enum Kind { Item, Fee }
        }
    }
}
