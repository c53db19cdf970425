/// Used by the crate's users.
pub fn public_api() -> i32 {
    1
}

// Dead: private and never called.
fn private_dead() -> i32 {
    2
}
