using System;

Console.WriteLine(typeof(Shop.Startup));
