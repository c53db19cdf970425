global using System.Linq;
using System;
using System.Threading.Tasks;
using Serilog;
using Shop.Api.Clients;
using Shop.Core;
using Repo = Shop.Core.IOrderRepository;
using static System.Math;

namespace Shop.Api;

public static class Program
{
    public static async Task Main(string[] args)
    {
        Log.Information("starting");
        var catalog = new CatalogClient(new System.Net.Http.HttpClient());
        Console.WriteLine(Max(await CountAsync(catalog), 1));
    }

    // Reaches the network only through the client.
    internal static async Task<int> CountAsync(CatalogClient catalog)
    {
        var names = await catalog.FetchNamesAsync();
        return names.Length;
    }

    internal static Repo? Pick(Repo first, Repo second) => first ?? second;
}
