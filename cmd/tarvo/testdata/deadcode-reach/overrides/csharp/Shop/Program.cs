using System;
using Shop;

Console.WriteLine(new Version(1));
Console.WriteLine(new ConfigHost());
