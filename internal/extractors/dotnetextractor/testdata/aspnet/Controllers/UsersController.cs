using Microsoft.AspNetCore.Mvc;

namespace Shop.Web.Controllers;

[ApiController]
[Route("api/[controller]")]
public class UsersController : ControllerBase
{
    [HttpGet("{id}")]
    public IActionResult Get(int id)
    {
        if (id <= 0) return NotFound();
        return Ok(id);
    }

    [HttpPost]
    public IActionResult Create(User user) => Ok(user);

    [HttpGet("~/status")]
    public IActionResult Status() => Ok();

    [HttpGet(@"search/{term}")]
    public IActionResult Search(string term) => Ok(term);
}
