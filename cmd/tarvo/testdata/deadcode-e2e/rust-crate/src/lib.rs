/// Used by the crate's users.
pub fn public_api() -> i32 {
    1
}

// Dead: private and never called.
fn private_dead() -> i32 {
    2
}

/// Used by the crate's users, though neither its program nor its tests
/// call it: a library's public API.
pub fn unused_by_the_program() -> i32 {
    3
}
