/*
 * Runs a query and turns its rows into list entries, with a database error reported as false and
 * not thrown.
 */
#include "core/SqlLists.h"

namespace dh {

bool SqlToList(db::Database& db, const std::string& sql, TStringList& list) {
    list.Clear();
    try {
        db::Statement q(db, sql);
        while (q.Step()) {
            // A second column makes the first one the Tag: a row (7, "Box") becomes the text "Box"
            // with Tag 7.
            if (q.ColumnCount() >= 2)
                list.AddTag(q.Text(1), q.Int(0));
            else
                list.Add(q.Text(0));
        }
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

bool SqlToStrObjList(db::Database& db, const std::string& sql, std::unique_ptr<KeyedList<TStrObj>>& list) {
    FreeStringList(list);
    // Made before the query, so the caller holds a list even on failure.
    list = std::make_unique<KeyedList<TStrObj>>(true);
    try {
        db::Statement q(db, sql);
        while (q.Step())
            list->Add(q.Text(0), new TStrObj{q.ColumnCount() >= 2 ? q.Text(1) : std::string()});
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

} // namespace dh
