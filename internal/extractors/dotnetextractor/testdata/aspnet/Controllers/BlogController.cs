using Microsoft.AspNetCore.Mvc;

namespace Shop.Web.Controllers;

public class BlogController : Controller
{
    public IActionResult Article(string article) => View();
}
