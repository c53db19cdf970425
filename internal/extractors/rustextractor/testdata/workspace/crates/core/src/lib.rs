pub mod admin;
pub mod api;
pub mod cycle;
pub mod extra;
pub mod jobs;

use axum::Router;
use starlark::starlark_module;

pub fn mount() -> Router {
    Router::new().nest("/x", admin::routes()).nest("/y", jobs::app())
}

#[starlark_module]
fn globals(builder: &mut GlobalsBuilder) {
    fn version() -> String {
        read_version()
    }
}

fn read_version() -> String {
    std::fs::read_to_string("VERSION").unwrap_or_default()
}

macro_rules! noop {
    () => {};
}

noop!(read_version());

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn mounts() {
        mount();
        mount();
        Router::new();
    }
}
