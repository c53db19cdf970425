package acme

// Really dead: staleRepoHelper.
class Repo(private val id: Int) : Comparable<Repo> {
    override fun compareTo(other: Repo): Int = id - other.id

    override fun toString(): String = "repo $id"

    fun staleRepoHelper(): Int = id * 2
}

fun main() {
    println(Repo(1))
}
